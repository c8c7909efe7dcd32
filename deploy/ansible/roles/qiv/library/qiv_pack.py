#!/usr/bin/python3
# Packs the QIV product on the controller, once per content, into a
# directory only the controller's user can write.

from __future__ import annotations

DOCUMENTATION = r'''
---
module: qiv_pack
short_description: Pack the QIV product and its installer on the controller, once per content
description:
  - Runs on the controller (C(delegate_to=localhost), C(run_once=true)).
  - Makes two archives in a private directory of the controller's user
    (owned by that user, mode 0700; a directory someone else owns, or one
    others can write, is refused).
  - The product archive holds C(setup/), C(generic/) and C(archives/), made so
    that the same product gives the same bytes (names sorted, times and owners
    fixed, no gzip time stamp).
  - The bundle is the small part a node needs for the installer's plan and for
    a removal, C(setup/) (with the installer) and C(generic/), plus the sizes of
    the archives, which the node stands in for with empty sparse files.
  - Both are made again only when the product tree changed (its checksum over
    every entry's name, type, mode, size, time and link target); otherwise the
    archives of an earlier run are reused.
options:
  product:
    description: The product directory, holding C(setup/), C(generic/) and C(archives/).
    type: path
    required: true
  installer_subdir:
    description: Where in the product the installer bundle (a C(cmake --install) prefix) is.
    type: str
    default: setup/installer
  dir:
    description:
      - The controller directory the archives go to. Made with mode 0700 when
        missing; when it exists it must be a directory (not a link) owned by
        the controller's user, which nobody else may write.
      - Empty means C($XDG_CACHE_HOME/qiv-ansible), else C(~/.cache/qiv-ansible).
    type: path
    default: ''
  keep:
    description: How many products' archives to keep in I(dir) (the current one included).
    type: int
    default: 2
author:
  - qivinstall developers
'''

EXAMPLES = r'''
- name: Pack the product on the controller
  qiv_pack:
    product: /srv/products/qiv-1.0
  delegate_to: localhost
  run_once: true
  register: qiv_packed
'''

RETURN = r'''
archive:
  description: The product archive on the controller.
  returned: success
  type: str
  sample: /home/deploy/.cache/qiv-ansible/product-3f0c....tar.gz
archive_sha256:
  description: SHA-256 of the product archive; the node checks it before unpacking.
  returned: success
  type: str
bundle:
  description: The installer bundle on the controller.
  returned: success
  type: str
bundle_sha256:
  description: SHA-256 of the bundle.
  returned: success
  type: str
tree_sum:
  description: The product tree's checksum (names the archives).
  returned: success
  type: str
version:
  description: The product's version, from the C(version) line of C(setup/MANIFEST).
  returned: success
  type: str
  sample: "1.0"
reused:
  description: Whether archives of an earlier run were reused (nothing packed).
  returned: success
  type: bool
dir:
  description: The private directory the archives are in.
  returned: success
  type: str
'''

import hashlib
import os
import stat
import subprocess
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.qiv_manifest import manifest_version

PARTS = ('setup', 'generic', 'archives')
# Changes when the archives' layout changes, so old ones are not reused.
FORMAT = 'qiv-pack 3'


def private_dir(module, path):
    """The controller directory, made 0700 when missing, else checked."""
    if not path:
        base = os.environ.get('XDG_CACHE_HOME') or os.path.join(os.path.expanduser('~'), '.cache')
        path = os.path.join(base, 'qiv-ansible')
    path = os.path.abspath(path)
    parent = os.path.dirname(path)
    if not os.path.isdir(parent):
        os.makedirs(parent, mode=0o700)
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        pass
    st = os.lstat(path)
    me = os.geteuid()
    problem = None
    if not stat.S_ISDIR(st.st_mode):
        problem = 'is not a directory (or is a symbolic link)'
    elif st.st_uid != me:
        problem = 'belongs to uid %d, not to the controller user (uid %d)' % (st.st_uid, me)
    elif st.st_mode & 0o022:
        problem = 'can be written by others (mode %04o)' % stat.S_IMODE(st.st_mode)
    if problem:
        module.fail_json(
            msg='the controller directory %s %s: someone else could replace the product archive that '
                'every node runs as root. Remove it, or set qiv_controller_dir to a directory of your '
                'own with mode 0700 (empty: ~/.cache/qiv-ansible)' % (path, problem),
            dir=path)
    if st.st_mode & 0o077:
        os.chmod(path, 0o700)
    return path


def tree_sum(product, entries):
    h = hashlib.sha256(FORMAT.encode() + b'\0')
    for rel in entries:
        st = os.lstat(os.path.join(product, rel))
        link = os.readlink(os.path.join(product, rel)) if stat.S_ISLNK(st.st_mode) else ''
        size = st.st_size if stat.S_ISREG(st.st_mode) else 0
        h.update(('%s\0%o\0%d\0%d\0%s\n' % (rel, st.st_mode, size, st.st_mtime_ns, link)).encode(
            'utf-8', 'surrogateescape'))
    return h.hexdigest()


def walk(product):
    """Every entry below the product's parts, relative, sorted."""
    out = []
    for part in PARTS:
        out.append(part)
        for root, dirs, files in os.walk(os.path.join(product, part)):
            dirs.sort()
            rel = os.path.relpath(root, product)
            for name in dirs + sorted(files):
                out.append(os.path.join(rel, name))
    return sorted(out)


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


def tar_gz(module, out_dir, final, product, members, extra_dir=None):
    """tar | gzip -n into a temporary file of out_dir, renamed to final;
    both programs' statuses checked (no shell, no pipe that hides one)."""
    fd, tmp = tempfile.mkstemp(dir=out_dir, prefix='.pack.')
    try:
        with os.fdopen(fd, 'wb') as out:
            argv = ['tar', '-C', product, '--sort=name', '--mtime=@0', '--owner=0', '--group=0',
                    '--numeric-owner', '--mode=u+rwX,go+rX,go-w', '-cf', '-']
            argv += members
            if extra_dir:
                argv += ['-C', extra_dir, '.qiv-stubs']
            tar = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            gz = subprocess.Popen(['gzip', '-n'], stdin=tar.stdout, stdout=out, stderr=subprocess.PIPE)
            tar.stdout.close()
            gz_err = gz.communicate()[1]
            tar_err = tar.stderr.read()
            tar.wait()
        if tar.returncode or gz.returncode:
            module.fail_json(msg='packing %s failed: %s' % (
                product, (tar_err or gz_err).decode('utf-8', 'replace').strip()))
        os.chmod(tmp, 0o600)
        os.rename(tmp, final)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)


def bundle_members(product, sub):
    """setup/ but, of the installer prefix, only the package and the UI
    script (not the programs in its bin/, which a node never runs)."""
    keep = [os.path.join(sub, 'lib', 'tcltk'), os.path.join(sub, 'share', 'qivinstall')]
    members = []

    def add(rel):
        if any(rel == k or rel.startswith(k + os.sep) for k in keep):
            members.append(rel)
        elif any(k.startswith(rel + os.sep) for k in keep):
            for name in sorted(os.listdir(os.path.join(product, rel))):
                add(os.path.join(rel, name))
        elif not (rel == sub or rel.startswith(sub + os.sep)):
            members.append(rel)
    add('setup')
    return members


def prune(out_dir, keep, current):
    sets = {}
    for name in os.listdir(out_dir):
        for prefix in ('product-', 'bundle-'):
            if name.startswith(prefix) and '.' in name:
                key = name[len(prefix):].split('.')[0]
                sets.setdefault(key, []).append(name)
    def age(key):
        return max(os.lstat(os.path.join(out_dir, n)).st_mtime for n in sets[key])
    old = sorted((k for k in sets if k != current), key=age, reverse=True)[max(keep - 1, 0):]
    for key in old:
        for name in sets[key]:
            os.unlink(os.path.join(out_dir, name))


def main():
    module = AnsibleModule(
        argument_spec=dict(
            product=dict(type='path', required=True),
            installer_subdir=dict(type='str', default='setup/installer'),
            dir=dict(type='path', default=''),
            keep=dict(type='int', default=2),
        ),
        supports_check_mode=True,
    )
    product = os.path.abspath(module.params['product'])
    sub = module.params['installer_subdir'].strip('/')
    missing = [p for p in PARTS if not os.path.isdir(os.path.join(product, p))]
    if missing:
        module.fail_json(msg='qiv_product %s has no %s folder (a product has setup/, generic/ and archives/)'
                         % (product, ', '.join(missing)))
    if not os.path.isfile(os.path.join(product, sub, 'share', 'qivinstall', 'qivsetup.tcl')):
        module.fail_json(msg='qiv_product %s has no installer bundle in %s (qiv_installer_subdir); make it with '
                         '"cmake --install build --prefix %s"' % (product, sub, os.path.join(product, sub)))
    out_dir = private_dir(module, module.params['dir'])
    entries = walk(product)
    tsum = tree_sum(product, entries)
    archive = os.path.join(out_dir, 'product-%s.tar.gz' % tsum)
    bundle = os.path.join(out_dir, 'bundle-%s.tar.gz' % tsum)
    sums = os.path.join(out_dir, 'product-%s.sha256' % tsum)
    reused = all(os.path.isfile(p) and not os.path.islink(p) for p in (archive, bundle, sums))
    if reused:
        with open(sums, encoding='ascii') as f:
            archive_sha, bundle_sha = f.read().split()[:2]
    else:
        tar_gz(module, out_dir, archive, product, list(PARTS))
        # The bundle: all but the archives, whose sizes travel instead.
        stubs = tempfile.mkdtemp(dir=out_dir, prefix='.stubs.')
        try:
            with open(os.path.join(stubs, '.qiv-stubs'), 'w', encoding='utf-8', errors='surrogateescape') as f:
                for rel in entries:
                    full = os.path.join(product, rel)
                    if rel.startswith('archives' + os.sep) and os.path.isfile(full):
                        f.write('%d %s\n' % (os.path.getsize(full), rel))
            tar_gz(module, out_dir, bundle, product, bundle_members(product, sub) + ['generic'], extra_dir=stubs)
        finally:
            os.unlink(os.path.join(stubs, '.qiv-stubs'))
            os.rmdir(stubs)
        archive_sha, bundle_sha = sha256_of(archive), sha256_of(bundle)
        fd, tmp = tempfile.mkstemp(dir=out_dir, prefix='.sums.')
        with os.fdopen(fd, 'w') as f:
            f.write('%s %s\n' % (archive_sha, bundle_sha))
        os.rename(tmp, sums)
    prune(out_dir, module.params['keep'], tsum)
    module.exit_json(changed=False, archive=archive, archive_sha256=archive_sha, bundle=bundle,
                     bundle_sha256=bundle_sha, tree_sum=tsum, version=manifest_version(product),
                     reused=reused, dir=out_dir)


if __name__ == '__main__':
    main()
