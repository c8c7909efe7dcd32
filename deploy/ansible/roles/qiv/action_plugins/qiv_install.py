# The controller's side of the qiv_install module: one task per step and
# node, with no other module run where none is needed.
#
# First a look at the node in one plain shell command (no Python): tclsh,
# the product copy's checksum, an installation or an unfinished run; for a
# plan on a node that has the current product copy, the same command runs
# the installer's plan from it, and a plan with nothing to do ends the step
# there (the node costs one shell command). Otherwise, only where it is
# needed: Debian's tcl (apt, not in check mode), the installer bundle (for a
# plan or a removal without the current product copy) or the product
# archive (for an installation without it), sent into Ansible's own
# temporary directory on the node, which goes afterwards; and the module
# itself, once. A removal where nothing is recorded runs nothing.

from __future__ import annotations

import importlib.util
import json
import os
import shlex
import sys

from ansible.errors import AnsibleActionFail
from ansible.module_utils.common.arg_spec import ArgumentSpecValidator
from ansible.module_utils.parsing.convert_bool import boolean
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase

JOURNAL = '/var/lib/qivinstall/journal'

# $1 node_dir, $2 target, $3 journal, $4 the controller's archive SHA-256,
# $5 the installer's answers ("" for no plan), $6 installer_subdir. One
# line per fact, whatever the node's shell prints around them.
PROBE = r'''
tclsh=$(command -v tclsh 2>/dev/null)
copy=$(head -c 128 "$1/product/.qiv-archive" 2>/dev/null | tr -d '\n')
printf 'tclsh=%s\ncopy=%s\n' "$tclsh" "$copy"
if [ -e "$2/.qivinstall/manifest" ]; then echo manifest=1; else echo manifest=0; fi
if [ -e "$3" ]; then echo journal=1; else echo journal=0; fi
if [ -n "$5" ] && [ -n "$tclsh" ] && [ -n "$4" ] && [ "$copy" = "$4" ]; then
    run=$1/product
    printf 'version=%s\n' "$(awk '$1 == "version" { print $2; exit }' "$run/setup/MANIFEST" 2>/dev/null)"
    out=$(cd "$run/setup" && printf '%s' "$5" | TCLLIBPATH="$run/$6/lib/tcltk" "$tclsh" \
        "$run/$6/share/qivinstall/qivsetup.tcl" --unattended --plan --json --answers /dev/stdin \
        --log /dev/null --product "$run/setup" 2>/dev/null)
    printf 'plan=%s\n' "$(printf '%s\n' "$out" | tail -n 1)"
fi
'''


def load(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    code = importlib.util.module_from_spec(found)
    found.loader.exec_module(code)
    return code


def module_code():
    """The module's own file (library/), for its options and answers; the
    role's module_utils it imports are loaded first, under the names the
    module imports them by on the node (ansible.module_utils.NAME)."""
    role = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(role, 'library', 'qiv_install.py')
    try:
        utils = os.path.join(role, 'module_utils')
        for file in sorted(os.listdir(utils)):
            name = 'ansible.module_utils.' + file[:-3]
            if file.endswith('.py') and name not in sys.modules:
                sys.modules[name] = load(name, os.path.join(utils, file))
        return load('qiv_install_options', path)
    except Exception:  # pylint: disable=broad-except
        return None


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _supports_check_mode = True
    _supports_async = False

    @staticmethod
    def options(args):
        """The options as the module will see them (its own option list: types,
        defaults), and the answers for a plan in the look's own command ("" where
        the module is to see them: anything it would refuse or change)."""
        code = module_code()
        if code is None:
            raise AnsibleActionFail('the module qiv_install (library/qiv_install.py) cannot be read')
        checked = ArgumentSpecValidator(code.MODULE_OPTIONS).validate(dict(args))
        p = checked.validated_parameters
        if checked.error_messages:
            # The module says what is wrong; the look needs the target alone.
            p = dict(p, step=args.get('step', 'apply'), state=args.get('state', 'present'),
                     tcl_pending=boolean(args.get('tcl_pending', False), strict=False))
            return p, ''
        if p['step'] != 'plan' or p['state'] != 'present' or p['target'] != args.get('target') \
                or code.normalise(dict(p)):
            return p, ''
        return p, code.answers(dict(p, components=[c.strip() for c in p['components'] if c.strip()]))

    def look(self, args, answers):
        node_dir = args.get('node_dir') or '/var/lib/qiv-installer'
        words = [node_dir, args['target'], JOURNAL, args.get('archive_sha256') or '', answers,
                 (args.get('installer_subdir') or 'setup/installer').strip('/')]
        cmd = 'sh -c %s qiv-look %s' % (shlex.quote(PROBE), ' '.join(shlex.quote(str(w)) for w in words))
        res = self._low_level_execute_command(cmd, sudoable=True)
        facts = {}
        for line in to_text(res.get('stdout', '')).splitlines():
            key, sep, value = line.partition('=')
            if sep and key in ('tclsh', 'copy', 'manifest', 'journal', 'version', 'plan'):
                facts[key] = value.strip()
        if res.get('rc') != 0 or not all(k in facts for k in ('tclsh', 'copy', 'manifest', 'journal')):
            raise AnsibleActionFail('could not look at the node: %s' % to_text(res.get('stderr', '')).strip(),
                                    result=dict(rc=res.get('rc'), stdout=res.get('stdout'),
                                                stderr=res.get('stderr')))
        journal = facts['journal'] == '1'
        seen = dict(tclsh=facts['tclsh'],
                    product_current=bool(args.get('archive_sha256')) and facts['copy'] == args['archive_sha256'],
                    recorded=facts['manifest'] == '1' or journal, journal=journal)
        plan = None
        if facts.get('plan', '').startswith('{'):
            try:
                plan = json.loads(facts['plan'])
            except ValueError:
                plan = None
        return seen, plan, facts.get('version', '')

    def send(self, local, name):
        """LOCAL into Ansible's temporary directory on the node."""
        if not local:
            raise AnsibleActionFail('no %s to send was given' % name)
        if self._connection._shell.tmpdir is None:
            self._make_tmp_path()
        remote = self._connection._shell.join_path(self._connection._shell.tmpdir, name)
        self._transfer_file(local, remote)
        self._fixup_perms2((self._connection._shell.tmpdir, remote), execute=False)
        return remote

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        del tmp
        args = dict(self._task.args)
        check = bool(self._task.check_mode)
        try:
            if not args.get('target'):
                raise AnsibleActionFail('target is required')
            p, answers = self.options(args)
            step, state = p['step'], p['state']
            seen, plan, version = self.look(args, answers)
            if step == 'probe':
                result.update(changed=False, **seen)
                return result
            if plan is not None and plan.get('status') == 'nothing-to-do' and not seen['journal']:
                # What the module says of it, without running it.
                result.update(changed=False, installer=plan, status='nothing-to-do', version=version,
                              proceed=False, sent='', **seen,
                              msg='nothing to do: this product is installed in %s with these answers'
                                  % args['target'])
                if plan.get('warnings'):
                    result['warnings'] = list(plan['warnings'])
                return result
            if state == 'absent' and not seen['recorded']:
                result.update(changed=False, status='absent', sent='', **seen,
                              msg='absent: no installation is recorded in %s' % args['target'])
                return result
            if not seen['tclsh'] and p['tcl_pending'] and not check:
                apt = self._execute_module(module_name='ansible.builtin.apt', task_vars=task_vars,
                                           module_args=dict(name='tcl', install_recommends=False,
                                                            update_cache=True))
                if apt.get('failed'):
                    result.update(apt)
                    result['msg'] = 'installing Debian\'s tcl for the installer failed: %s' % apt.get('msg', '')
                    return result
                seen['tclsh'] = 'tclsh'
                seen['tcl_installed'] = True
            # Paths on the controller: sent where needed, the module gets the node's.
            bundle = args.pop('bundle', None)
            archive = args.pop('archive', None)
            if not seen['product_current'] and seen['tclsh']:
                if step == 'apply' and state == 'present' and not check:
                    args['archive'] = self.send(archive, 'product.tar.gz')
                else:
                    args['bundle'] = self.send(bundle, 'bundle.tar.gz')
            result.update(self._execute_module(module_name='qiv_install', module_args=args, task_vars=task_vars))
            for key, value in seen.items():
                result.setdefault(key, value)
            result['sent'] = 'archive' if 'archive' in args else 'bundle' if 'bundle' in args else ''
            if seen.get('tcl_installed'):
                result['changed'] = True
            return result
        finally:
            if self._connection._shell.tmpdir is not None:
                self._remove_tmp_path(self._connection._shell.tmpdir)
