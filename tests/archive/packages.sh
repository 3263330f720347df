#!/usr/bin/env bash
# Makes what the other checks of the package archive publish, in the directory that they look
# at: the packages of this release, with the archive's keyring package, and of the next two,
# built as the README says, and a throwaway key made 30 days ago, of the kinds that apt accepts:
# ed25519, or RSA of 3072 bits or more, and no binding hashed with SHA1.
# shellcheck source=../lib/harness.sh
source "$(dirname "$0")/../lib/harness.sh"
setup

rm -rf "$shared"
mkdir -p "$shared"
for program in gpg createrepo_c dnf python3 dpkg-scanpackages rpmbuild; do
    if ! command -v "$program" >/dev/null; then
        echo "$program is not installed (sudo apt-get install -y \$(tools/packages archive))" >"$shared/unmade"
        skip "$(<"$shared/unmade")"
    fi
done

at_exit stop_agents "$shared/gnupg"
key=$(throwaway_key "$shared/gnupg" 30)
packets=$(GNUPGHOME=$shared/gnupg gpg --batch --export "$key" | gpg --batch --list-packets 2>/dev/null)
! grep -q -E 'digest algo 2,' <<<"$packets" || fail "the key has a SHA1 binding:"$'\n'"$packets"
refused=$(awk '/^:public (sub)?key packet:/ { key = 1; next }
    key && /algo [0-9]+/ { match($0, /algo [0-9]+/); algo = substr($0, RSTART + 5, RLENGTH - 5) }
    key && /pkey\[0\]: \[[0-9]+ bits\]/ { match($0, /[0-9]+ bits/); bits = substr($0, RSTART, RLENGTH) + 0
        if (!(algo == 22 || (algo == 1 && bits >= 3072))) print "algo " algo ", " bits " bits"; key = 0 }' <<<"$packets")
[[ -z $refused ]] || fail "the key has a part that apt may refuse: $refused"
echo "$key" >"$shared/key"

# This release's build also makes the archive's keyring package, which holds the key, and, of a
# commit, the source package.
copy_source "$shared/n/gameboy"
if command -v git >/dev/null; then
    git -C "$shared/n/gameboy" init -q
    git -C "$shared/n/gameboy" add -A
    git -C "$shared/n/gameboy" -c user.name=gameboy -c user.email=archive@example.invalid commit -q -m "$version"
fi
GNUPGHOME=$shared/gnupg build_with_keyring "$shared/n/gameboy" 1 "$key"
next_release "$shared/n1/gameboy" 1
next_release "$shared/n2/gameboy" 2
for made in n1 n2; do
    build_package "$shared/$made/gameboy" >/dev/null
done
touch "$shared/made"
