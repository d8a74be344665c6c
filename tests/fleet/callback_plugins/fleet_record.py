"""Writes what a playbook run did to the JSON file named by FLEET_RECORD:
each play as it starts (one entry per serial batch), each task with every
host's result, and the recap. Ansible's own screen output is left as it is."""

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "notification"
    CALLBACK_NAME = "fleet_record"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super().__init__()
        self.plays = []

    def v2_playbook_on_play_start(self, play):
        self.plays.append({"play": {"name": play.get_name()}, "tasks": []})

    def v2_playbook_on_task_start(self, task, is_conditional):
        self.plays[-1]["tasks"].append({"task": {"name": task.name}, "hosts": {}})

    def _record(self, result, **flags):
        entry = {key: value for key, value in result._result.items() if not key.startswith("_ansible")}
        entry.update(flags)
        self.plays[-1]["tasks"][-1]["hosts"][result._host.get_name()] = entry

    def v2_runner_on_ok(self, result):
        self._record(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, failed=True)

    def v2_runner_on_skipped(self, result):
        self._record(result, skipped=True)

    def v2_runner_on_unreachable(self, result):
        self._record(result, unreachable=True)

    def v2_playbook_on_stats(self, stats):
        hosts = sorted(stats.processed.keys())
        record = {"plays": self.plays, "stats": {host: stats.summarize(host) for host in hosts}}
        with open(os.environ["FLEET_RECORD"], "w") as f:
            json.dump(record, f, indent=1, default=str)
