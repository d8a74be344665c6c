#!/usr/bin/python3
"""The description of the role's romsmith_netboot_target task. The task runs
on the controller as the action of the same name
(action_plugins/romsmith_netboot_target.py); this file is what ansible-doc and
ansible-lint read, and it is never sent to a host."""

DOCUMENTATION = r"""
module: romsmith_netboot_target
short_description: Start or stop the iSCSI target of a network roll-out on the controller
description:
  - started refuses PCs that share a MAC address, starts tgtd on the role's portal and control port
    (an error before any PC is touched when it cannot), and puts iPXE's chain script in the TFTP root.
  - stopped ends that tgtd and removes the PCs' scripts.
options:
  state:
    description: started or stopped.
    type: str
    required: true
    choices: [started, stopped]
  macs:
    description: Each PC of the roll-out and its romsmith_mac.
    type: dict
    required: true
author: Romsmith
"""

EXAMPLES = r"""
- name: Start the iSCSI target
  romsmith_netboot_target:
    state: started
    macs: {pc01: "52:54:00:7a:00:01"}
"""

RETURN = r"""
msg:
  description: Where the target listens.
  returned: when it started
  type: str
"""

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec={"state": {"type": "str", "required": True},
                                          "macs": {"type": "dict", "required": True}}, supports_check_mode=True)
    module.fail_json(msg="romsmith_netboot_target runs on the controller, as the role's action plugin")


if __name__ == "__main__":
    main()
