"""The iSCSI target of a network roll-out (netboot.yml), on the controller.

state=started: refuses an inventory in which two hosts share a MAC address
or a host has none; starts Debian's tgtd with its own control port on the
portal of the role's variables (a portal already in use, or a tgtd that does
not answer, is an error before any PC is touched); puts the chain script
that iPXE loads first (romsmith.ipxe, which chains the PC's own script by
its MAC address and, without one, hands the boot back to the PC) into the
TFTP root. state=stopped: ends that tgtd and removes the scripts left.
"""

import os
import re
import shutil
import socket
import subprocess
import time

from ansible.plugins.action import ActionBase

CHAIN_SCRIPT = """#!ipxe
# romsmith roll-out: a PC with a script of its own (by its MAC address) boots
# its boot disk; any other PC boots on from its own disk.
chain --autofree ${mac:hexhyp}.ipxe || exit 0
"""


def portal_parts(portal):
    address, _, port = str(portal).rpartition(":")
    return address or "0.0.0.0", int(port)


def portal_free(portal):
    address, port = portal_parts(portal)
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        try:
            probe.bind((address, port))
        except OSError as error:
            return str(error)
    return ""


def mac_problems(macs):
    """Why the hosts' MAC addresses cannot be served one script each."""
    from_mac = {}
    problems = []
    for host, mac in macs.items():
        text = str(mac or "").strip().lower().replace("-", ":")
        if len(text) != 17 or any(part == "" or len(part) != 2 for part in text.split(":")):
            problems.append("%s has no MAC address in romsmith_mac (%r)" % (host, mac))
            continue
        from_mac.setdefault(text, []).append(host)
    for mac, hosts in sorted(from_mac.items()):
        if len(hosts) > 1:
            problems.append("%s share the MAC address %s (a PC is known by its MAC: give each its own)"
                            % (" and ".join(hosts), mac))
    return problems


class ActionModule(ActionBase):
    _supports_check_mode = True
    _supports_async = False

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = self._task.args
        get = lambda name: self._templar.template(task_vars.get(name, ""))  # noqa: E731
        control = str(get("romsmith_netboot_control_port"))
        portal = get("romsmith_netboot_portal")
        tftp_root = get("romsmith_netboot_tftp_root")
        admin = lambda *words: subprocess.run(  # noqa: E731
            ["tgtadm", "-C", control] + list(words), capture_output=True, text=True, errors="replace", check=False)
        if args.get("state") == "stopped":
            if self._play_context.check_mode:
                return result  # a rehearsal started no target
            # tgtd ends on a request once it has no target and is offline (not on SIGTERM).
            listed = admin("--lld", "iscsi", "--op", "show", "--mode", "target").stdout
            for tid in re.findall(r"^Target (\d+):", listed, re.MULTILINE):
                admin("--lld", "iscsi", "--op", "delete", "--mode", "target", "--force", "--tid", tid)
            admin("--op", "update", "--mode", "sys", "--name", "State", "-v", "offline")
            done = admin("--op", "delete", "--mode", "system")
            for host, mac in (args.get("macs") or {}).items():
                script = os.path.join(tftp_root, str(mac).lower().replace(":", "-") + ".ipxe")
                if os.path.exists(script):
                    os.remove(script)
            result["changed"] = done.returncode == 0
            return result
        missing = [program for program in ("tgtd", "tgtadm") if shutil.which(program) is None]
        if missing and not self._play_context.check_mode:
            return dict(result, failed=True, msg="romsmith: %s not found on the controller: install Debian's tgt; no "
                        "PC was touched" % " and ".join(missing))
        problems = mac_problems(args.get("macs") or {})
        if problems:
            return dict(result, failed=True, msg="romsmith: " + "; ".join(problems) + "; no PC was touched")
        if self._play_context.check_mode:
            return result  # a rehearsal needs no target
        if admin("--op", "show", "--mode", "sys").returncode == 0:
            return dict(result, failed=True, msg="romsmith: a tgtd answers on control port %s already (another "
                        "roll-out's, or the system's); set romsmith_netboot_control_port to one of this roll-out's "
                        "own; no PC was touched" % control)
        busy = portal_free(portal)
        if busy:
            return dict(result, failed=True, msg="romsmith: the iSCSI target cannot listen on %s (%s); set "
                        "romsmith_netboot_portal to a free address and port; no PC was touched" % (portal, busy))
        done = subprocess.run(["tgtd", "-C", control, "--iscsi", "portal=%s" % portal], capture_output=True,
                              text=True, errors="replace", check=False)
        answered = False
        for _ in range(50):
            if admin("--op", "show", "--mode", "sys").returncode == 0 and portal_free(portal) != "":
                answered = True
                break
            time.sleep(0.1)
        if done.returncode != 0 or not answered:
            admin("--op", "delete", "--mode", "system")
            return dict(result, failed=True, msg="romsmith: the iSCSI target (tgtd -C %s --iscsi portal=%s) did not "
                        "start (status %d): %s; no PC was touched" % (
                            control, portal, done.returncode, (done.stdout + done.stderr).strip() or
                            "it does not answer or does not listen"))
        os.makedirs(tftp_root, exist_ok=True)
        with open(os.path.join(tftp_root, "romsmith.ipxe.part"), "w") as f:
            f.write(CHAIN_SCRIPT)
        os.replace(os.path.join(tftp_root, "romsmith.ipxe.part"), os.path.join(tftp_root, "romsmith.ipxe"))
        result["changed"] = True
        result["msg"] = "romsmith: the iSCSI target listens on %s (control port %s)" % (portal, control)
        return result
