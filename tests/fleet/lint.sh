#!/bin/sh
# The fleet role as ansible-lint's production profile wants it, and its
# modules' DOCUMENTATION, EXAMPLES and RETURN readable by ansible-doc.
# Exit 77 (skipped) without ansible-lint. HOME is a directory of the build
# tree, where both keep their caches.
set -eu
role=$1
home=$2
command -v ansible-lint >/dev/null 2>&1 || { echo "no ansible-lint here (Debian: apt-get install ansible-lint)"; exit 77; }
mkdir -p "$home"
export HOME="$home" ANSIBLE_HOME="$home/ansible" ANSIBLE_LOCAL_TEMP="$home/tmp" ANSIBLE_NOCOLOR=1
cd "$role"
for module in qiv_pack qiv_install; do
    ansible-doc -M roles/qiv/library -t module "$module" >/dev/null
done
ansible-lint --nocolor --profile production
