# What zsh's completion offers after a line: offers.zsh FPATH-DIR OFFERS LINE
# A completion runs only in zsh's line editor: this types the line and a tab in an interactive
# zsh on a pseudo-terminal, with FPATH-DIR first in its fpath, and a compadd wrapper adds what
# is offered to the file OFFERS. tests/lib/completion.sh runs it.
zmodload zsh/zpty
zpty shell zsh -f -i
# Each command waits for the prompt: zsh drops what is typed ahead of it. The prompt is set by a
# line whose echo does not read as the prompt, which would put every wait one prompt behind.
zpty -r shell line '*[#%] ' || exit 3
send() { zpty -w shell "$1"; zpty -r shell line '*ready> *' || exit 3 }
send "PS1=re'ady> '"
send "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
send "compadd() {
    if ((\${@[(I)-[OAD]]})); then builtin compadd \"\$@\"; return; fi
    local -a offered; builtin compadd -O offered \"\$@\"; print -rl -- \$offered >>${(q)2}
    builtin compadd \"\$@\"
}"
send "$3"$'\t\C-u'
zpty -w shell exit
while zpty -r shell line; do :; done
