# What the role's modules read of a QIV product's setup/MANIFEST. Shipped to
# the node with each module that imports it (as ansible.module_utils.
# qiv_manifest); the action of qiv_install loads it on the controller.

from __future__ import annotations

import os


def manifest_version(product):
    """The version of the product in the directory PRODUCT (the second word
    of the first "version" line of its setup/MANIFEST), "" when it has none
    or the file cannot be read."""
    try:
        with open(os.path.join(product, 'setup', 'MANIFEST'), encoding='utf-8', errors='replace') as f:
            for line in f:
                words = line.split()
                if len(words) >= 2 and words[0] == 'version':
                    return words[1]
    except OSError:
        pass
    return ''
