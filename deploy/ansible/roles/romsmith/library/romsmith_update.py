#!/usr/bin/python3
"""The description of the role's romsmith_update task. The task runs on the
controller as the action of the same name (action_plugins/romsmith_update.py);
this file is what ansible-doc and ansible-lint read, and it is never sent to
a host."""

DOCUMENTATION = r"""
module: romsmith_update
short_description: Update the BIOS of one host's card with romsmith, rehearsed first
description:
  - Runs the romsmith role's whole update of one host, reading the role's variables by their names.
  - Lists the host's cards, chooses one, saves its BIOS, rehearses the write on the controller with
    romsmith-sim and, outside check mode and when a page would change, keeps the saved BIOS on the
    controller and writes.
  - A failure is recorded in the facts romsmith_failed and romsmith_failure instead of failing the task.
options: {}
attributes:
  check_mode:
    support: full
    description: Rehearses the write and stops before the backup and the write.
author: Romsmith
"""

EXAMPLES = r"""
- name: Update the card's BIOS (or, in check mode, rehearse it)
  romsmith_update:
"""

RETURN = r"""
rehearsal:
  description: What the rehearsal says the write would change.
  returned: when the rehearsal ran
  type: str
write:
  description: What the write changed, and where the old BIOS is kept.
  returned: when the write succeeded
  type: str
failure:
  description: Why the host's update failed.
  returned: on failure
  type: str
"""

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec={}, supports_check_mode=True)
    module.fail_json(msg="romsmith_update runs on the controller, as the role's action plugin")


if __name__ == "__main__":
    main()
