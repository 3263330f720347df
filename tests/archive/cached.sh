#!/usr/bin/env bash
# doc/distributions.md's nginx locations serve the archive behind an nginx cache that keeps each
# response it may for ten minutes: after each of two publishes, an apt client with by-hash, one
# without and a dnf client, each updating through the cache as before, are offered the release
# just published and get its bytes.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup
use_archive
command -v nginx >/dev/null || skip "nginx is not installed (package nginx)"

locations=$(document_block "$source/doc/distributions.md" "The package archive" 1 nginx)
[[ $locations == *"root /var/www;"* ]] ||
    fail "doc/distributions.md's nginx block serves no /var/www:"$'\n'"$locations"
origin=$(free_port) front=$(free_port)
mkdir -p "$work/www" "$work/nginx"
# As root, its workers run as root too, which may read the check's own directory.
{
    ((EUID != 0)) || echo "user root;"
    cat <<EOF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
events {}
http {
    access_log $work/nginx/access.log;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    proxy_cache_path $work/nginx/cache keys_zone=archive:1m;
    server {
        listen 127.0.0.1:$origin;
        ${locations//\/var\/www/$work/www}
    }
    server {
        listen 127.0.0.1:$front;
        location / {
            proxy_pass http://127.0.0.1:$origin;
            proxy_cache archive;
            proxy_cache_valid 200 10m;
        }
    }
}
EOF
} >"$work/nginx/nginx.conf"
nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" >"$work/nginx/run.log" 2>&1 &
at_exit kill "$!"
listening "$front" || fail "nginx did not start: $(cat "$work/nginx/run.log" "$work/nginx/error.log" 2>/dev/null)"
served=http://127.0.0.1:$front
export GAMEBOY_ARCHIVE_URL=$served/gameboy
archive=$work/www/gameboy

# Each client, kept from one publish to the next: its kind, apt, apt without by-hash or dnf,
# updates through the cache, is offered the version $1, and gets the pool's bytes.
expect_clients() {
    local kind root
    for kind in apt apt-by-name dnf; do
        root=$work/client/$kind
        if [[ $kind == dnf ]]; then
            [[ -d $root ]] || dnf_root "$root" "$GAMEBOY_ARCHIVE_URL"
            expect_dnf_offer "$root" "$archive" "$1"
            continue
        fi
        [[ -d $root ]] || {
            apt_root "$root" "$GAMEBOY_ARCHIVE_URL"
            [[ $kind == apt ]] || echo 'Acquire::By-Hash "no";' >>"$root/apt.conf"
        }
        expect_apt_offer "$root" "$archive" "$1"
    done
}

SOURCE_DATE_EPOCH=$(($(date +%s) - 2 * 86400)) publish_by "$archive" "$key" "$built_n"
expect_clients "$n"
SOURCE_DATE_EPOCH=$(($(date +%s) - 86400)) publish_by "$archive" "$key" "$built_n1"
expect_clients "$n1"
# The cache kept what the locations let it: the packages and the indices by their hashes.
kept=$(grep -r -a -h '^KEY: ' "$work/nginx/cache" | sed 's/^KEY: //' | LC_ALL=C sort)
{ grep -q '/deb/pool/' <<<"$kept" && grep -q '/by-hash/' <<<"$kept"; } ||
    fail "the cache kept neither the pool nor the hashed indices:"$'\n'"$kept"
! grep -E '/(InRelease|Release|Packages|repomd\.xml)$' <<<"$kept" ||
    fail "the cache kept what a publish changes"
