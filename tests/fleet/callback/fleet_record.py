# A callback for the fleet suite: records every task result of every host,
# and the recap, as one JSON document in the file named by FLEET_RECORD
# (the json callback is not part of ansible-core). The screen output stays
# the default callback's.
import json
import os

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = '''
    name: fleet_record
    type: notification
    short_description: records task results as JSON for the fleet suite
    description: writes the results of every host and task to $FLEET_RECORD
    requirements: [enable in configuration]
'''


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'notification'
    CALLBACK_NAME = 'fleet_record'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super().__init__()
        self.tasks = []

    def _record(self, result, **extra):
        entry = dict(result._result)
        entry.update(extra)
        self.tasks.append({"task": result._task.name,
                           "host": result._host.get_name(),
                           "result": entry})

    def v2_runner_on_ok(self, result):
        self._record(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, failed=True)

    def v2_runner_on_skipped(self, result):
        self._record(result, skipped=True)

    def v2_runner_on_unreachable(self, result):
        self._record(result, unreachable=True)

    def v2_playbook_on_stats(self, stats):
        record = {"tasks": self.tasks,
                  "stats": {h: stats.summarize(h) for h in sorted(stats.processed)}}
        with open(os.environ["FLEET_RECORD"], "w") as out:
            json.dump(record, out, default=str)
