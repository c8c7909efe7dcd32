#!/usr/bin/python3
# Runs the QIV installer's unattended mode on a node and says what it did,
# or (in check mode) what its plan says it would do.

from __future__ import annotations

DOCUMENTATION = r'''
---
module: qiv_install
short_description: Install or remove the QIV product with its installer's unattended mode
description:
  - Runs C(qivsetup.tcl) under a plain C(tclsh) on the node, with the
    installer's answers from the options, and reads the JSON line it ends with.
  - Its action (C(action_plugins/qiv_install.py) of the role) first looks at the
    node with one shell command (tclsh, the product copy's checksum, an
    installation, an unfinished run), then sends only what the step needs into
    Ansible's temporary directory on the node (the installer bundle, or the
    product archive), installs Debian's C(tcl) where I(tcl_pending) says so, and
    runs the module once. A node with the current product copy gets nothing.
  - I(step=probe) says what the node has (tclsh, the current product copy, an
    installation or an unfinished run), changing nothing; no module runs.
  - I(step=plan) runs the installer's plan (C(--plan --json), logged nowhere)
    from the node's product copy, or from the small installer bundle unpacked
    into a scratch directory. It changes nothing; C(proceed) says whether the
    installation would go ahead. A plan the installer refuses fails, with its
    reason and the role variable to change.
  - I(step=apply) unpacks the product archive when one is sent (after checking
    its SHA-256 against the controller's) into I(node_dir) (made root's, 0755),
    runs the installation or the removal, and keeps the last I(keep_logs)
    installer logs.
  - I(state=absent) on a node where no installation is recorded (and no
    installer run is unfinished) runs nothing and is C(ok).

  - In check mode I(step=plan) and I(step=apply) are the installer's plan,
    C(changed) when it would do something, failed where the real run would be
    refused (no tclsh included).
options:
  step:
    description: What to do, see above.
    type: str
    choices: [probe, plan, apply]
    default: apply
  state:
    description: C(present) installs, C(absent) removes by the installation's record.
    type: str
    choices: [present, absent]
    default: present
  node_dir:
    description: The node's copy of the product, in I(node_dir)/product.
    type: path
    default: /var/lib/qiv-installer
  installer_subdir:
    description: Where in the product the installer bundle is.
    type: str
    default: setup/installer
  bundle:
    description: The installer bundle (from M(qiv_pack)) on the controller; sent to the node for a plan or a removal without the current product copy.
    type: path
  bundle_sha256:
    description: The bundle's SHA-256 on the controller.
    type: str
  archive:
    description: The product archive (from M(qiv_pack)) on the controller; sent to a node without the current product copy, unpacked into I(node_dir)/product before the installation, then deleted.
    type: path
  archive_sha256:
    description: The product archive's SHA-256 on the controller; it also names the node's current copy.
    type: str
    required: true
  target:
    description: The installation directory (C(qiv_target)).
    type: path
    required: true
  user:
    description: The product user (C(qiv_user)).
    type: str
    default: qiv
  group:
    description: The product group (C(qiv_group)).
    type: str
    default: qiv
  port:
    description: The render manager's port (C(qiv_port)).
    type: int
    default: 7410
  components:
    description: Components to install (C(qiv_components)); a list, or one comma-separated string.
    type: list
    elements: str
    default: [core, sa, demos, tutorials]
  sa_unpack_only:
    description: Unpack the stand-alone renderer without linking it into C(bin/).
    type: bool
    default: false
  uid:
    description: The new user's uid (C(qiv_uid)).
    type: int
  gid:
    description: The new group's gid (C(qiv_gid)).
    type: int
  force_existing:
    description: Use an existing system account, or a user at home elsewhere, as it is.
    type: bool
    default: false
  tcl_pending:
    description: Install Debian's tcl (apt) on a node without tclsh before the plan or the removal; in check mode only a warning that the plan is known once Tcl is there.
    type: bool
    default: false
  log:
    description: The installer's log; empty for its own C(/var/log/qivinstall-DATE.log).
    type: path
    default: ''
  keep_logs:
    description: How many installer logs to keep (the fixed I(log) rotated as I(log).1, ...; else C(/var/log/qivinstall-*.log)).
    type: int
    default: 5
  plan:
    description: The result of I(step=plan), for the diff of I(step=apply).
    type: dict
notes:
  - Supports check mode and diff mode.
  - The action runs on the controller; the module needs C(python3) and C(tclsh) on the node.
author:
  - qivinstall developers
'''

EXAMPLES = r'''
- name: Plan the installation
  qiv_install:
    step: plan
    target: /opt/qiv
    uid: 2710
    gid: 2710
    bundle: "{{ qiv_packed.bundle }}"
    bundle_sha256: "{{ qiv_packed.bundle_sha256 }}"
    archive_sha256: "{{ qiv_packed.archive_sha256 }}"
  register: qiv_plan

- name: Install
  qiv_install:
    target: /opt/qiv
    archive: "{{ qiv_packed.archive }}"
    archive_sha256: "{{ qiv_packed.archive_sha256 }}"
    plan: "{{ qiv_plan }}"
  when: qiv_plan.proceed or qiv_plan.journal
'''

RETURN = r'''
installer:
  description: The installer's JSON line (install, plan, removal or removal plan), as a dict.
  returned: when the installer ran
  type: dict
  sample: {"status": "installed", "created": ["group", "user"], "uid": 2710, "gid": 2710}
status:
  description: The installer's status (installed, unchanged, would-install, nothing-to-do, removed, absent, refused, failed...).
  returned: when the installer ran
  type: str
proceed:
  description: I(step=plan) only, whether the installation would go ahead.
  returned: step=plan
  type: bool
kept_config:
  description: Configuration files kept as the admin edited them (the new version beside each as NAME.new).
  returned: step=apply, state=present
  type: list
  elements: str
diff:
  description: Before and after, one line each for the group, user and services lines, the directory, the components and the version.
  returned: in diff mode, when something changes
  type: dict
tclsh:
  description: The node's tclsh ("" when there is none), as the action found it.
  returned: always
  type: str
product_current:
  description: Whether the node's product copy was the controller's before the step.
  returned: always
  type: bool
recorded:
  description: Whether the target records an installation or an installer run never ended.
  returned: always
  type: bool
journal:
  description: Whether an installer run never ended.
  returned: always
  type: bool
sent:
  description: What the action sent to the node for this step (C(bundle), C(archive) or "").
  returned: when the module ran
  type: str
log:
  description: The installer's log of this run.
  returned: step=apply, when not in check mode
  type: str
'''

import glob
import grp
import hashlib
import json
import os
import pwd
import re
import shutil
import stat
import subprocess
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.qiv_manifest import manifest_version

JOURNAL = '/var/lib/qivinstall/journal'
LOG_GLOB = '/var/log/qivinstall-*.log'

# The first word of a reason that names the answer it is about, and the
# role variable that holds that answer.
VARIABLES = [
    (r'\bforce_existing\b', 'qiv_force_existing'),
    (r'\buid\b', 'qiv_uid'),
    (r'\bgid\b', 'qiv_gid'),
    (r'\bport\b', 'qiv_port'),
    (r'\bcomponents?\b|sa_unpack_only', 'qiv_components'),
    (r'\bspace\b|installation directory|\bsystem directory\b|\bnot a directory\b', 'qiv_target'),
    (r'\bgroup\b', 'qiv_group'),
    (r'\buser\b', 'qiv_user'),
    (r'\bmust be run by root\b', 'become'),
]

ADVICE = {
    'qiv_force_existing': 'set qiv_force_existing: true to use it as it is, or choose another name',
    'qiv_uid': 'change qiv_uid (or qiv_user)',
    'qiv_gid': 'change qiv_gid (or qiv_group)',
    'qiv_port': 'change qiv_port',
    'qiv_components': 'change qiv_components',
    'qiv_target': 'change qiv_target (or make room there, or choose fewer qiv_components)',
    'qiv_group': 'change qiv_group',
    'qiv_user': 'change qiv_user',
    'become': 'run the role with become: true',
}


def variable_of(reason):
    for pattern, var in VARIABLES:
        if re.search(pattern, reason, re.I):
            return var
    return None


def id_conflicts(p):
    """The conflicts of the ids asked for with this node's accounts, which
    no qiv_force_existing can settle: said before anything else."""
    out = []
    for kind, name, want, byname, byid, field in (
            ('user', p['user'], p['uid'], pwd.getpwnam, pwd.getpwuid, 'pw_uid'),
            ('group', p['group'], p['gid'], grp.getgrnam, grp.getgrgid, 'gr_gid')):
        if want is None:
            continue
        idname = 'uid' if kind == 'user' else 'gid'
        try:
            have = getattr(byname(name), field)
            if have != want:
                out.append('%s %s exists with %s %d, not %d: set qiv_%s: %d, or choose another qiv_%s'
                           % (kind, name, idname, have, want, idname, have, kind))
                continue
        except KeyError:
            pass
        try:
            other = byid(want)
            other_name = other.pw_name if kind == 'user' else other.gr_name
            if other_name != name:
                out.append('%s %d is taken by %s %s: choose another qiv_%s'
                           % (idname, want, kind, other_name, idname))
        except KeyError:
            pass
    return out


def readable(reason, p, what='refused, nothing changed'):
    """The installer's reason with the role variable to change."""
    reason = (reason or 'no reason given').strip()
    # The answers file is the role's own business: the admin set variables.
    reason = re.sub(r'^invalid answers: ', '', reason)
    reason = reason.replace('to use it as it is, add "force_existing = yes" to the answers',
                            'to use it as it is, set qiv_force_existing: true')
    first = id_conflicts(p) if p['state'] == 'present' else []
    if first and not any(c.split(':')[0] in reason for c in first):
        return '%s: %s (then: %s)' % (what, '; '.join(first), reason)
    var = variable_of(reason)
    if var and not re.search(r'\bqiv_\w+', reason):
        return '%s: %s [%s]' % (what, reason, ADVICE[var])
    return '%s: %s' % (what, reason)


def answers(p):
    lines = ['target = %s' % p['target'], 'user = %s' % p['user'], 'group = %s' % p['group'],
             'port = %d' % p['port'], 'components = %s' % ', '.join(p['components']),
             'sa_unpack_only = %s' % ('yes' if p['sa_unpack_only'] else 'no')]
    if p['uid'] is not None:
        lines.append('uid = %d' % p['uid'])
    if p['gid'] is not None:
        lines.append('gid = %d' % p['gid'])
    if p['force_existing']:
        lines.append('force_existing = yes')
    return '\n'.join(lines) + '\n'


def normalise(p):
    """The components as a list of names; what no answer may hold."""
    p['components'] = [c.strip() for c in p['components'] if c.strip()]
    for key in ('target', 'user', 'group', 'log'):
        if p.get(key) and re.search(r'[\n\r]', p[key]):
            return 'qiv_%s holds a line break' % key
    if not os.path.isabs(p['target']):
        return 'qiv_target must be an absolute path, not %s' % p['target']
    return None


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


def read_first(path):
    try:
        with open(path, encoding='ascii', errors='replace') as f:
            return f.read().strip()
    except OSError:
        return ''


class Node:
    def __init__(self, module):
        self.m = module
        self.p = module.params
        self.copy = os.path.join(self.p['node_dir'], 'product')
        self.scratch = []

    def fail(self, msg, **kw):
        self.cleanup()
        self.m.fail_json(msg=msg, **kw)

    def cleanup(self):
        for d in self.scratch:
            shutil.rmtree(d, ignore_errors=True)

    def tclsh(self):
        return shutil.which('tclsh') or ''

    def product_current(self):
        return read_first(os.path.join(self.copy, '.qiv-archive')) == self.p['archive_sha256']

    def recorded(self):
        return os.path.exists(os.path.join(self.p['target'], '.qivinstall', 'manifest')) or os.path.exists(JOURNAL)

    def check_sum(self, path, want, what):
        if not want:
            self.fail('no SHA-256 of the %s was given' % what)
        have = sha256_of(path)
        if have != want:
            self.fail('the %s on the node (%s) does not match the controller\'s: SHA-256 %s, expected %s; '
                      'it was changed or damaged on the way, nothing was unpacked' % (what, path, have, want))

    def untar(self, archive, into):
        r = subprocess.run(['tar', '-xzf', archive, '-C', into, '--no-same-owner'],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        if r.returncode:
            self.fail('unpacking %s failed: %s' % (archive, r.stderr.decode('utf-8', 'replace').strip()))

    def from_bundle(self):
        """The bundle unpacked into a scratch directory of its own folder,
        the archives stood in for by sparse files of their size and time."""
        bundle = self.p['bundle']
        if not bundle or not os.path.isfile(bundle):
            self.fail('the node has neither the current product copy nor the installer bundle (%s)' % bundle)
        self.check_sum(bundle, self.p['bundle_sha256'], 'installer bundle')
        tree = tempfile.mkdtemp(dir=os.path.dirname(bundle), prefix='tree.')
        self.scratch.append(tree)
        self.untar(bundle, tree)
        with open(os.path.join(tree, '.qiv-stubs'), encoding='utf-8', errors='surrogateescape') as f:
            for line in f:
                size, rel = line.rstrip('\n').split(' ', 1)
                path = os.path.join(tree, rel)
                if os.path.relpath(path, tree).startswith('..'):
                    self.fail('the installer bundle names %s, outside it' % rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'wb') as stub:
                    stub.truncate(int(size))
                os.utime(path, (0, 0))
        return tree

    def unpack_product(self):
        """The product archive into node_dir/product, whole or not at all."""
        archive = self.p['archive']
        self.check_sum(archive, self.p['archive_sha256'], 'product archive')
        new, old = self.copy + '.new', self.copy + '.old'
        for d in (new, old):
            shutil.rmtree(d, ignore_errors=True)
        os.mkdir(new, 0o755)
        self.untar(archive, new)
        with open(os.path.join(new, '.qiv-archive'), 'w', encoding='ascii') as f:
            f.write(self.p['archive_sha256'] + '\n')
        if os.path.exists(self.copy):
            os.rename(self.copy, old)
        os.rename(new, self.copy)
        shutil.rmtree(old, ignore_errors=True)
        os.unlink(archive)

    def run_dir(self):
        if self.product_current():
            return self.copy
        if self.p['archive'] and not self.m.check_mode and self.p['step'] == 'apply' and self.p['state'] == 'present':
            self.unpack_product()
            return self.copy
        return self.from_bundle()

    def need_tclsh(self):
        if not self.tclsh():
            self.fail('there is no tclsh on this node, which the installer needs: set qiv_install_tcl: true '
                      '(the role then installs Debian\'s tcl) or install tcl on the node')

    def node_dir(self):
        """node_dir, root's and 0755, before the product is unpacked into it."""
        d = self.p['node_dir']
        if not os.path.isdir(d):
            os.makedirs(d, 0o755)
        if os.geteuid() == 0:
            os.chown(d, 0, 0)
        os.chmod(d, 0o755)

    def installer(self, run, args, stdin=None):
        self.need_tclsh()
        tclsh = self.tclsh()
        sub = self.p['installer_subdir'].strip('/')
        env = dict(os.environ, TCLLIBPATH=os.path.join(run, sub, 'lib', 'tcltk'))
        argv = [tclsh, os.path.join(run, sub, 'share', 'qivinstall', 'qivsetup.tcl'), '--unattended'] + args + \
               ['--product', os.path.join(run, 'setup')]
        r = subprocess.run(argv, input=(stdin or '').encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           cwd=os.path.join(run, 'setup'), env=env, check=False)
        out = r.stdout.decode('utf-8', 'replace')
        err = r.stderr.decode('utf-8', 'replace')
        lines = out.rstrip('\n').split('\n')
        result = {}
        if lines and lines[-1].startswith('{'):
            try:
                result = json.loads(lines[-1])
            except ValueError:
                result = {}
        return r.returncode, result, out, err

    def no_result(self, rc, err):
        last = [x for x in err.strip().split('\n') if x.strip()]
        reason = last[-1] if last else 'no result line (exit status %d)' % rc
        reason = re.sub(r'^qivsetup: ', '', reason)
        if rc == 2:
            self.fail(readable(reason, self.p, 'the installer refused its answers'), rc=rc, stderr=err)
        self.fail(readable(reason, self.p, 'the installer ended without a result'), rc=rc, stderr=err)

    # --- the diff ---------------------------------------------------------

    @staticmethod
    def line_of(path, pred):
        try:
            with open(path, encoding='utf-8', errors='replace') as f:
                for line in f:
                    if pred(line):
                        return line.rstrip('\n')
        except OSError:
            pass
        return None

    def node_lines(self):
        p = self.p
        out = {}
        g = self.line_of('/etc/group', lambda l: l.split(':')[0] == p['group'])
        if g:
            out['group'] = '/etc/group: ' + g
        u = self.line_of('/etc/passwd', lambda l: l.split(':')[0] == p['user'])
        if u:
            out['user'] = '/etc/passwd: ' + u
        s = self.line_of('/etc/services', lambda l: re.match(r'^qivrendermanager\s', l) is not None)
        if s:
            out['service'] = '/etc/services: ' + s
        try:
            st = os.stat(p['target'])
            try:
                owner = pwd.getpwuid(st.st_uid).pw_name
            except KeyError:
                owner = str(st.st_uid)
            try:
                group = grp.getgrgid(st.st_gid).gr_name
            except KeyError:
                group = str(st.st_gid)
            out['directory'] = 'directory %s (%s:%s, mode %04o)' % (p['target'], owner, group,
                                                                   stat.S_IMODE(st.st_mode))
        except OSError:
            pass
        return out

    def diff(self, plan, version):
        """before/after of what the plan changes, from the plan's own lines."""
        before = self.node_lines()
        after = dict(before)
        components = None
        for c in plan.get('changes', []):
            what = c.get('what')
            if what == 'group':
                after['group'] = '/etc/group: ' + c.get('line', '')
            elif what == 'user':
                after['user'] = '/etc/passwd: ' + c.get('line', '')
            elif what == 'service':
                after['service'] = '/etc/services: ' + c.get('line', '')
            elif what == 'directory':
                after['directory'] = 'directory %s (%s, mode %s)' % (c.get('path'), c.get('owner'), c.get('mode'))
            elif what == 'components':
                components = c
        if components:
            kind = components.get('kind')
            if kind in ('repair', 'upgrade', 'change'):
                before['components'] = 'components ' + ', '.join(components.get('installed_components', []))
                before['version'] = 'version ' + str(components.get('installed_version', ''))
            elif kind == 'over':
                before['components'] = 'files already in %s (they stay)' % self.p['target']
            after['components'] = 'components %s (%s MB)' % (', '.join(components.get('names', [])),
                                                             components.get('megabytes'))
            after['version'] = 'version ' + version
            if kind == 'repair':
                damaged = components.get('damaged', [])
                before['repair'] = '%d files missing or changed: %s' % (len(damaged), ', '.join(damaged[:5]))
                after['repair'] = '%d files put back' % len(damaged)
        order = ['group', 'user', 'service', 'directory', 'components', 'version', 'repair']
        text = lambda d: ''.join(d[k] + '\n' for k in order if k in d)
        return {'before': text(before), 'after': text(after),
                'before_header': '%s before' % self.p['target'], 'after_header': '%s after' % self.p['target']}

    @staticmethod
    def plan_summary(plan, version):
        parts = []
        for c in plan.get('changes', []):
            what = c.get('what')
            if what in ('group', 'user'):
                parts.append('%s %s (%s %s)' % (what, c.get('name'), 'gid' if what == 'group' else 'uid',
                                                c.get('gid') if what == 'group' else c.get('uid')))
            elif what == 'service':
                parts.append('services line for port %s' % c.get('port'))
            elif what == 'directory':
                parts.append('directory %s' % c.get('path'))
            elif what == 'components':
                kind = c.get('kind')
                if kind == 'upgrade':
                    parts.append('upgrade %s -> %s' % (c.get('installed_version'), version))
                elif kind == 'repair':
                    parts.append('repair of %d files' % len(c.get('damaged', [])))
                elif kind == 'change':
                    parts.append('components %s -> %s' % (', '.join(c.get('installed_components', [])),
                                                          ', '.join(c.get('names', []))))
                else:
                    parts.append('components %s (%s MB)' % (', '.join(c.get('names', [])), c.get('megabytes')))
        return '; '.join(parts)

    # --- logs -------------------------------------------------------------

    def rotate_log(self):
        log, keep = self.p['log'], max(self.p['keep_logs'], 1)
        if not log or not os.path.exists(log):
            return
        for n in range(keep - 1, 0, -1):
            older = '%s.%d' % (log, n)
            if os.path.exists(older):
                if n + 1 >= keep:
                    os.unlink(older)
                else:
                    os.rename(older, '%s.%d' % (log, n + 1))
        if keep > 1:
            os.rename(log, log + '.1')
        else:
            os.unlink(log)

    def prune_logs(self):
        if self.p['log']:
            return
        keep = max(self.p['keep_logs'], 1)
        logs = sorted(glob.glob(LOG_GLOB), key=lambda x: os.stat(x).st_mtime, reverse=True)
        for old in logs[keep:]:
            try:
                os.unlink(old)
            except OSError:
                pass

    # --- the steps --------------------------------------------------------

    def probe(self):
        self.m.exit_json(changed=False, tclsh=self.tclsh(), product_current=self.product_current(),
                         recorded=self.recorded(), journal=os.path.exists(JOURNAL))

    def tcl_pending(self):
        """Check mode on a node without tclsh where the role would install it."""
        if self.m.check_mode and not self.tclsh() and self.p['tcl_pending']:
            msg = ('tclsh is missing: the real run installs Debian\'s tcl first (qiv_install_tcl); the '
                   'installer\'s plan needs it, so what it would do is known only then')
            self.m.warn(msg)
            self.m.exit_json(changed=True, status='would-install', proceed=True, msg=msg)

    def plan(self):
        if self.p['state'] == 'absent':
            return self.removal()
        self.tcl_pending()
        self.need_tclsh()
        run = self.run_dir()
        version = manifest_version(run)
        rc, result, out, err = self.installer(run, ['--plan', '--json', '--answers', '/dev/stdin',
                                                    '--log', '/dev/null'], answers(self.p))
        if not result:
            self.no_result(rc, err)
        status = result.get('status')
        # Said here only when no installation follows (it says its own).
        quiet = status == 'would-install' and not self.m.check_mode
        for w in result.get('warnings', []):
            if not quiet:
                self.m.warn(w)
        ret = dict(installer=result, status=status, version=version, proceed=status == 'would-install',
                   changed=status == 'would-install' and self.m.check_mode)
        self.cleanup()
        if status == 'refused':
            self.m.fail_json(msg=readable(result.get('reason'), self.p), **ret)
        if status == 'would-install':
            ret['msg'] = 'would install: ' + self.plan_summary(result, version)
            if self.m.check_mode and self.m._diff:
                ret['diff'] = self.diff(result, version)
        else:
            ret['msg'] = 'nothing to do: this product is installed in %s with these answers' % self.p['target']
        self.m.exit_json(**ret)

    def apply(self):
        if self.p['state'] == 'absent':
            return self.removal()
        if self.m.check_mode:
            return self.plan()
        plan = (self.p['plan'] or {}).get('installer') or {}
        self.need_tclsh()
        self.node_dir()
        run = self.run_dir()
        version = manifest_version(run)
        before = self.diff(plan, version) if plan and self.m._diff else None
        self.rotate_log()
        args = ['--answers', '/dev/stdin'] + (['--log', self.p['log']] if self.p['log'] else [])
        rc, result, out, err = self.installer(run, args, answers(self.p))
        self.prune_logs()
        self.cleanup()
        if not result:
            self.no_result(rc, err)
        status = result.get('status')
        for w in result.get('warnings', []):
            self.m.warn(w)
        kept = result.get('kept_config', [])
        for k in kept:
            self.m.warn('configuration file kept as edited, the new version beside it as .new: %s' % k)
        log = re.findall(r'\(log: ([^)]*)\)', out)
        ret = dict(installer=result, status=status, version=version, kept_config=kept,
                   changed=status == 'installed', log=log[-1] if log else self.p['log'])
        if status == 'installed':
            summary = self.plan_summary(plan, version) if plan else ', '.join(result.get('created', []))
            ret['msg'] = 'installed: %s; uid %s, gid %s' % (summary, result.get('uid'), result.get('gid'))
            if before:
                ret['diff'] = before
            self.m.exit_json(**ret)
        if status == 'unchanged':
            ret['msg'] = 'unchanged: this product is installed in %s with these answers' % self.p['target']
            self.m.exit_json(**ret)
        if status == 'refused':
            self.m.fail_json(msg=readable(result.get('reason'), self.p), stderr=err, **ret)
        step = result.get('failed_step')
        reason = result.get('reason') or ''
        said = '%s: step "%s" failed: %s' % (status, step, reason) if step else '%s: %s' % (status, reason)
        if result.get('errors'):
            said += ' (its last messages: %s)' % ' | '.join(result['errors'][-3:])
        if result.get('undone'):
            said += '; undone: %s' % '; '.join(result['undone'])
        if result.get('not_undone'):
            said += '; NOT undone: %s' % '; '.join(result['not_undone'])
        var = variable_of(reason)
        if var:
            said += ' [%s]' % ADVICE[var]
        self.m.fail_json(msg=said, stderr=err, **ret)

    def removal(self):
        if self.m.check_mode and not self.tclsh() and self.p['tcl_pending']:
            self.tcl_pending()
        self.need_tclsh()
        run = self.run_dir()
        t = self.p['target']
        if self.m.check_mode:
            rc, result, out, err = self.installer(run, ['--uninstall', '--plan', '--json', '--target', t,
                                                        '--log', '/dev/null'])
        else:
            self.rotate_log()
            rc, result, out, err = self.installer(
                run, ['--uninstall', '--target', t] + (['--log', self.p['log']] if self.p['log'] else []))
            self.prune_logs()
        self.cleanup()
        if not result:
            self.no_result(rc, err)
        status = result.get('status')
        kept = result.get('kept', [])
        ret = dict(installer=result, status=status, kept=kept)
        if status == 'would-remove':
            ret['changed'] = True
            ret['msg'] = 'would remove %s files and directories from %s, and the accounts and services line ' \
                         'the installer created that own nothing left there; would keep: %s' % (
                             result.get('remove'), t, '; '.join(kept) or 'nothing')
            if self.m._diff:
                ret['diff'] = {'before': 'QIV installed in %s (%s entries)\n' % (t, result.get('remove')),
                               'after': ''.join('kept: %s\n' % k for k in kept)}
        elif status == 'removed':
            ret['changed'] = True
            ret['msg'] = 'removed from %s: %s; kept: %s' % (t, '; '.join(result.get('removed', [])) or 'nothing',
                                                           '; '.join(kept) or 'nothing')
            if result.get('kept_accounts'):
                ret['msg'] += '; accounts kept: ' + '; '.join(result['kept_accounts'])
            if self.m._diff:
                ret['diff'] = {'before': ''.join('%s\n' % r for r in result.get('removed', [])),
                               'after': ''.join('kept: %s\n' % k for k in kept)}
        elif status == 'absent':
            ret['changed'] = False
            ret['msg'] = 'absent: no installation is recorded in %s' % t
        else:
            reason = '; '.join(result.get('not_undone', [])) or result.get('reason') or err.strip()
            self.m.fail_json(msg=readable(reason, self.p, 'removal from %s failed' % t), stderr=err, **ret)
        self.m.exit_json(**ret)


# The options (the action reads them too, for its plan of a node with the
# current product copy).
MODULE_OPTIONS = dict(
    step=dict(type='str', choices=['probe', 'plan', 'apply'], default='apply'),
    state=dict(type='str', choices=['present', 'absent'], default='present'),
    node_dir=dict(type='path', default='/var/lib/qiv-installer'),
    installer_subdir=dict(type='str', default='setup/installer'),
    bundle=dict(type='path'),
    bundle_sha256=dict(type='str'),
    archive=dict(type='path'),
    archive_sha256=dict(type='str', required=True),
    target=dict(type='path', required=True),
    user=dict(type='str', default='qiv'),
    group=dict(type='str', default='qiv'),
    port=dict(type='int', default=7410),
    components=dict(type='list', elements='str', default=['core', 'sa', 'demos', 'tutorials']),
    sa_unpack_only=dict(type='bool', default=False),
    uid=dict(type='int'),
    gid=dict(type='int'),
    force_existing=dict(type='bool', default=False),
    tcl_pending=dict(type='bool', default=False),
    log=dict(type='path', default=''),
    keep_logs=dict(type='int', default=5),
    plan=dict(type='dict'),
)


def main():
    module = AnsibleModule(argument_spec=MODULE_OPTIONS, supports_check_mode=True)
    problem = normalise(module.params)
    if problem:
        module.fail_json(msg=problem)
    node = Node(module)
    try:
        getattr(node, module.params['step'])()
    finally:
        node.cleanup()


if __name__ == '__main__':
    main()
