#!/usr/bin/python3
"""The description of the role's romsmith_netboot task. The task runs on the
controller as the action of the same name (action_plugins/romsmith_netboot.py);
this file is what ansible-doc and ansible-lint read, and it is never sent to
a host."""

DOCUMENTATION = r"""
module: romsmith_netboot
short_description: Update the BIOS of one PC's card over the network with the romsmith boot disk
description:
  - Runs the romsmith role's update of one PC that boots over the network (iPXE, iSCSI), reading the
    role's variables by their names.
  - Rehearses the write on the PC's machine file with romsmith-sim, makes its boot disk
    (romsmith-bootdisk --network), exports it on the role's iSCSI target, puts the PC's iPXE script
    (by its MAC address) in the TFTP root, wakes the PC, waits for its finished run, removes the script
    and the export, and keeps the run's backup and report on the controller.
  - A failure is recorded in the facts romsmith_failed and romsmith_failure instead of failing the task.
options: {}
attributes:
  check_mode:
    support: full
    description: Rehearses the write and stops before any disk is made.
author: Romsmith
"""

EXAMPLES = r"""
- name: Update the card's BIOS over the network (or, in check mode, rehearse it)
  romsmith_netboot:
"""

RETURN = r"""
rehearsal:
  description: What the rehearsal says the write would change.
  returned: when the rehearsal ran
  type: str
write:
  description: What the boot disk's run changed, and where the old BIOS is kept.
  returned: when the run succeeded
  type: str
failure:
  description: Why the PC's update failed.
  returned: on failure
  type: str
"""

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec={}, supports_check_mode=True)
    module.fail_json(msg="romsmith_netboot runs on the controller, as the role's action plugin")


if __name__ == "__main__":
    main()
