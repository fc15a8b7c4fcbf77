#!/usr/bin/python3
"""README's "As a service on Debian", run as written on a Debian 12 system booted by systemd: a
root made by mmdebstrap with systemd and Debian's nginx, the built packages installed there with
the README's apt-get line, booted by systemd-nspawn with a network of its own (loopback only),
and the README's other commands run in it one by one. Then the two units run as dynamic users,
a request for the site's name gets a banner through nginx, another name Debian's default site,
and with both units stopped a new link gets the error banner.

Usage: service_on_debian.py --build DIR
Exit code 0: passed; 1: failed; 77: not root or the tools are missing (the reason is printed).
"""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BOOT_TIMEOUT = 60
SECTION = "### As a service on Debian"


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def readme_commands():
    """The shell lines of the README section's code blocks, in order."""
    text = open(os.path.join(TOP, "README.md")).read()
    check(SECTION in text, "README.md has no section %r" % SECTION)
    section = text.split(SECTION, 1)[1].split("\n#", 1)[0]
    blocks = re.findall(r"```sh\n(.*?)```", section, re.S)
    lines = [line for block in blocks for line in block.splitlines() if line.strip()]
    check(lines and lines[0].startswith("apt-get install ./build/"),
          "the section no longer starts with installing the built packages")
    return lines


def make_root(root, build, install_line):
    """Debian 12 with systemd and nginx, and the built packages installed by the README's own line,
    run from a folder holding build/'s packages."""
    version = re.search(r"^version=(.*)$", open(os.path.join(build, "install_layout.sh")).read(), re.M).group(1)
    debs = [os.path.join(build, name) for name in os.listdir(build)
            if name.endswith(".deb") and "_%s_" % version in name and name.startswith("sigbar-")]
    check(len(debs) == 2, "build/ lacks sigbar-server and sigbar-data %s packages (run cpack -G DEB)" % version)
    hooks = ['mkdir -p "$1/src/build"'] + ['cp %s "$1/src/build/"' % shlex.quote(deb) for deb in debs] + [
        'chroot "$1" sh -c %s' % shlex.quote("cd /src && DEBIAN_FRONTEND=noninteractive " + install_line + " -y -q"),
        'rm -rf "$1/src"']
    done = subprocess.run(["mmdebstrap", "--quiet", "--variant=minbase", "--include=systemd,systemd-sysv,dbus,nginx,curl"]
                          + ["--customize-hook=" + hook for hook in hooks]
                          + ["bookworm", root, "http://deb.debian.org/debian"], capture_output=True, text=True)
    check(done.returncode == 0, "mmdebstrap failed:\n" + (done.stdout + done.stderr)[-3000:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("not root: README's service steps are not run on a booted Debian")
        return SKIPPED
    missing = [tool for tool in ("mmdebstrap", "systemd-nspawn", "nsenter") if not shutil.which(tool)]
    if missing:
        print("%s missing (scripts/packages.sh: CONTAINER_PACKAGES): README's service steps are not run"
              % " and ".join(missing))
        return SKIPPED
    work = tempfile.mkdtemp(prefix="sigbar-service-")
    machine = None
    log = open(os.path.join(work, "boot.log"), "w+")
    try:
        started = time.monotonic()
        commands = readme_commands()
        root = os.path.join(work, "root")
        make_root(root, os.path.abspath(args.build), commands[0])
        machine = subprocess.Popen(["systemd-nspawn", "--quiet", "--register=no", "--keep-unit", "--private-network",
                                    "--console=passive", "--directory", root, "--boot"],
                                   stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        leader = None
        deadline = time.monotonic() + BOOT_TIMEOUT
        while leader is None and time.monotonic() < deadline:
            check(machine.poll() is None, "systemd-nspawn stopped")
            children = subprocess.run(["pgrep", "-P", str(machine.pid)], capture_output=True, text=True).stdout.split()
            leader = children[0] if children else time.sleep(0.1)

        def inside(command, timeout=30):
            return subprocess.run(["nsenter", "--target", leader, "--all", "sh", "-c", command],
                                  capture_output=True, text=True, timeout=timeout)

        check(leader is not None, "the booted system's init did not start")
        # Until init answers on its bus, systemctl says nothing at all.
        state = ""
        while state not in ("running", "degraded") and time.monotonic() < deadline:
            state = inside("systemctl is-system-running --wait", timeout=BOOT_TIMEOUT).stdout.strip()
            if not state:
                time.sleep(0.2)
        check(state in ("running", "degraded"), "the system did not boot: %r" % state)
        for command in commands[1:]:
            done = inside(command)
            check(done.returncode == 0, "README's %r failed in the booted system:\n%s" % (command, done.stdout + done.stderr))
        name = re.search(r"s/banners\\\.example\\\.org/([^/]+)/", " ".join(commands))
        check(name, "README's steps no longer set the server_name")
        host = name.group(1)

        def curl(host_name, path):
            done = inside("curl -s -o /tmp/answer -w '%%{http_code} %%{content_type}' -H 'Host: %s' 'http://127.0.0.1%s'"
                          " && od -An -c -N4 /tmp/answer" % (host_name, path))
            check(done.returncode == 0, "curl failed in the booted system: " + done.stderr)
            return done.stdout

        for port in (8080, 8081):
            unit = "sigbar-serve@%d.service" % port
            active = inside("systemctl is-active %s" % unit).stdout.strip()
            check(active == "active", "%s is %s:\n%s" % (unit, active, inside("journalctl -u %s" % unit).stdout[-1500:]))
            uid = inside("stat -c %%u /proc/$(systemctl show -P MainPID %s)" % unit).stdout.strip()
            check(uid not in ("", "0"), "%s runs as uid %r" % (unit, uid))
            verify = inside("systemd-analyze verify --man=no %s" % unit)
            check(verify.returncode == 0 and not verify.stderr.strip(), "systemd-analyze verify %s: %s" % (unit, verify.stderr))
        answer = curl(host, "/banner.png?text=as+a+service")
        check(answer.startswith("200 image/png") and "P   N   G" in answer, "our name's banner: %s" % answer)
        answer = curl("other.example", "/banner.png?text=as+a+service")
        check(not answer.startswith("200 image/png"), "another name reached sigbar-serve: %s" % answer)
        stop = inside("systemctl stop sigbar-serve@8080 sigbar-serve@8081")
        check(stop.returncode == 0, "the units did not stop: " + stop.stderr)
        answer = curl(host, "/banner.png?text=never+asked")
        check(re.match(r"50[234] image/png", answer) and "P   N   G" in answer, "with no backend: %s" % answer)
        print("README's service steps on a booted Debian 12 (systemd-nspawn): sigbar-serve@8080 and @8081 ran as "
              "dynamic users and verified, nginx gave %s's banners beside the default site and the error banner "
              "with no backend; %.0f s" % (host, time.monotonic() - started))
        return 0
    except (Failed, subprocess.TimeoutExpired) as failure:
        print("FAILED: %s" % failure)
        log.seek(0)
        sys.stdout.write(log.read()[-2000:])
        return 1
    finally:
        if machine is not None and machine.poll() is None:
            # SIGTERM: systemd-nspawn shuts the booted system down; a kill if it does not in time.
            machine.send_signal(signal.SIGTERM)
            try:
                machine.wait(timeout=20)
            except subprocess.TimeoutExpired:
                machine.kill()
                machine.wait()
        log.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
