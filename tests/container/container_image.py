#!/usr/bin/python3
"""The server's container image as scripts/build_container.sh makes it from a build's packages:
built twice from the same commit time it is the same bytes; run by podman (runc, a read-only root,
no capabilities, a memory limit, published on loopback only) it answers /healthz, passes its own
health check and draws banners byte for byte as sigbar-render does. Where no container runtime
can run, the image's program runs from the image's unpacked root in namespaces of its own (as
its user, the root read-only), and the test says so.

Usage: container_image.py --build DIR --assets DIR [--namespace-only]
  --namespace-only   skip podman, to check the namespace way on a machine where podman runs
Exit code 0: passed; 1: failed; 77: not root or the tools are missing (the reason is printed).
"""
import argparse
import http.client
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import time

SKIPPED = 77
TIMEOUT = 15.0
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
IMAGE_PORT = 8080
# Banner links and the sigbar-render options that make the same file.
BANNERS = [
    ("/banner.png?text=Hello+%3Ctux%3E+world&position=120&effort=max",
     ["--text", "Hello <tux> world", "--position", "120", "--format", "png"]),
    ("/banner.png?text=in+a+container&bold=1&set=glossy",
     ["--text", "in a container", "--bold", "1", "--set", "glossy", "--effort", "fast", "--format", "png"]),
    ("/banner.bmp?text=BMP+%3Cwin%3E&position=80",
     ["--text", "BMP <win>", "--position", "80", "--format", "bmp"]),
]


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def get(port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def wait_for_answer(port, alive, what):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        check(alive(), what + " stopped at start")
        try:
            return get(port, "/healthz")
        except OSError:
            time.sleep(0.05)
    raise Failed("%s did not answer on port %d" % (what, port))


def build_image(args, out, epoch):
    started = time.monotonic()
    done = subprocess.run([os.path.join(TOP, "scripts", "build_container.sh"), out, args.build],
                          env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)), capture_output=True, text=True)
    check(done.returncode == 0, "build_container.sh failed:\n" + (done.stdout + done.stderr)[-3000:])
    return os.path.join(out, "sigbar-server.oci.tar"), time.monotonic() - started


def image_config_and_layers(archive, into):
    """The image's config and its layers unpacked into INTO, read from the OCI archive itself."""
    with tarfile.open(archive) as outer:
        def blob(digest):
            return outer.extractfile("./blobs/sha256/" + digest.split(":", 1)[1])
        index = json.load(outer.extractfile("./index.json"))
        manifest = json.load(blob(index["manifests"][0]["digest"]))
        config = json.load(blob(manifest["config"]["digest"]))
        for layer in manifest["layers"]:
            with tarfile.open(fileobj=blob(layer["digest"])) as files:
                files.extractall(into, numeric_owner=True)
    return config


def check_banners(port):
    for link, options in BANNERS:
        status, body = get(port, link)
        check(status == 200, "%s gave %d" % (link, status))
        expected = subprocess.run([os.path.join(ARGS.build, "sigbar-render"), "--assets", ARGS.assets]
                                  + options + ["-"], capture_output=True, check=True).stdout
        check(body == expected, "%s is not sigbar-render's banner (%d bytes, sigbar-render %d)"
              % (link, len(body), len(expected)))


def readme_podman_run():
    """The options and image of README's `podman run` line."""
    text = open(os.path.join(TOP, "README.md")).read()
    check("### In a container" in text, "README.md has no section \"In a container\"")
    section = text.split("### In a container", 1)[1]
    block = re.search(r"```sh\n(.*?)```", section, re.S).group(1).replace("\\\n", " ")
    line = next((line for line in block.splitlines() if line.startswith("podman run ")), None)
    check(line, "README's container section has no podman run line")
    words = shlex.split(line)[2:]
    check("-p" in words and words[words.index("-p") + 1] == "127.0.0.1:%d:%d" % (IMAGE_PORT, IMAGE_PORT),
          "README's podman run line no longer publishes port %d on loopback" % IMAGE_PORT)
    return words[:-1], words[-1]


def run_with_podman(archive, work):
    """None when podman cannot run a container here (with why), else the checks' summary."""
    podman = shutil.which("podman")
    if not podman or not shutil.which("runc"):
        return None, "podman or runc is not installed"
    conf = os.path.join(work, "containers.conf")
    with open(conf, "w") as out:
        out.write('[containers]\ndefault_ulimits = ["nofile=4096:4096", "nproc=1024:1024"]\n'
                  '[engine]\nruntime = "runc"\n')
    env = dict(os.environ, CONTAINERS_CONF=conf)
    base = [podman, "--root", os.path.join(work, "storage"), "--runroot", os.path.join(work, "run"),
            "--storage-driver", "vfs"]

    def podman_run(*words, check_exit=True):
        done = subprocess.run(base + list(words), env=env, capture_output=True, text=True, timeout=120)
        if check_exit:
            check(done.returncode == 0, "podman %s failed:\n%s" % (words[0], done.stderr[-2000:]))
        return done

    image = podman_run("load", "--quiet", "--input", archive).stdout.strip().split()[-1]
    options, readme_image = readme_podman_run()
    check(readme_image == image, "README runs %s, the archive holds %s" % (readme_image, image))
    # README's options as written, but for the port: one the kernel gave this run.
    port = free_port()
    options[options.index("-p") + 1] = "127.0.0.1:%d:%d" % (port, IMAGE_PORT)
    started = podman_run("run", "--name", "sigbar-image-test", *options, image, check_exit=False)
    if started.returncode != 0:
        return None, "podman could not start the container: " + started.stderr.strip()[-500:]
    try:
        def alive():
            state = podman_run("inspect", "--format", "{{.State.Running}}", "sigbar-image-test").stdout
            return state.strip() == "true"
        status, _ = wait_for_answer(port, alive, "the container")
        check(status == 200, "/healthz gave %d" % status)
        check(podman_run("healthcheck", "run", "sigbar-image-test", check_exit=False).returncode == 0,
              "the image's health check failed while /healthz answered")
        pid = podman_run("inspect", "--format", "{{.State.Pid}}", "sigbar-image-test").stdout.strip()
        check_process_confined(pid)
        check_banners(port)
        memory = podman_run("inspect", "--format", "{{.HostConfig.Memory}}", "sigbar-image-test").stdout.strip()
        check(memory == str(256 << 20), "the container's memory limit is %s" % memory)
        read_only = podman_run("inspect", "--format", "{{.HostConfig.ReadonlyRootfs}}", "sigbar-image-test").stdout
        check(read_only.strip() == "true", "the container's root is writable")
        return "podman (runc) ran the image as README says: read-only root, no capabilities, 256 MB", None
    finally:
        podman_run("rm", "--force", "--time", "5", "sigbar-image-test", check_exit=False)
        podman_run("rmi", "--force", image, check_exit=False)


def check_process_confined(pid):
    """The server process runs as a user, not root, with no capability left."""
    status = dict(line.split(":", 1) for line in open("/proc/%s/status" % pid).read().splitlines())
    check(status["Uid"].split()[0] != "0", "the server runs as root")
    check(int(status["CapEff"], 16) == 0 and int(status["CapPrm"], 16) == 0,
          "the server keeps capabilities: %s" % status["CapEff"].strip())


def innermost(pid):
    """The last of a chain of processes each started by the one before (unshare, then the program)."""
    while True:
        try:
            children = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
        except OSError:
            return pid
        if not children:
            return pid
        pid = int(children[0])


def check_contents(root, config):
    """What the image holds and leaves out: no mirror, docs, manual pages, locales, perl beyond
    perl-base or desktop library; the font cache; a user of its own to run as."""
    def files_under(folder):
        found = []
        for place, _, names in os.walk(os.path.join(root, folder)):
            found += [os.path.relpath(os.path.join(place, name), root) for name in names]
        return found
    check(not files_under("etc/apt/sources.list.d") and not os.path.exists(os.path.join(root, "etc/apt/sources.list")),
          "the image names a package mirror")
    check(not [name for name in files_under("var/lib/apt/lists") if not name.endswith("/lock")],
          "the image holds package lists")
    for folder in ("usr/share/man", "usr/share/locale", "usr/share/info"):
        check(not files_under(folder), "the image holds %s: %s" % (folder, files_under(folder)[:3]))
    documents = [name for name in files_under("usr/share/doc") if not name.endswith("/copyright")]
    check(not documents, "the image holds documents: %s" % documents[:3])
    installed = [line.split(": ", 1)[1] for line in open(os.path.join(root, "var/lib/dpkg/status")).read().splitlines()
                 if line.startswith("Package: ")]
    unwanted = [name for name in installed if name in ("perl", "usrmerge", "apt", "curl") or
                name.startswith(("libgtk", "libcairo", "libpango", "libx11", "libwayland", "libdbus", "systemd"))]
    check(not unwanted, "the image holds %s" % " ".join(unwanted))
    check("sigbar-server" in installed and "sigbar-data" in installed, "the image lacks the server's packages")
    check(files_under("var/cache/fontconfig"), "the image has no font cache")
    user = config["User"].split(":")[0]
    check(user not in ("", "0", "root"), "the image runs as root")
    check(any(line.split(":")[2] == user for line in open(os.path.join(root, "etc/passwd"))),
          "the image's user %s is not in its /etc/passwd" % user)
    return len(installed)


def run_in_namespace(root, config, why):
    """The image's program from its unpacked root: its own mount, PID, IPC and UTS namespaces, the
    root bind-mounted read-only, the image's user; the host's network, on loopback."""
    user, group = config["User"].split(":")
    port = free_port()
    command = config["Entrypoint"] + ["--listen", "127.0.0.1:%d" % port]
    inner = ('mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && '
             'exec unshare --pid --fork --kill-child --mount-proc=/proc --root="$0" '
             '--setuid %s --setgid %s "$@"' % (user, group))
    server = subprocess.Popen(["unshare", "--mount", "--ipc", "--uts", "--propagation", "private",
                               "sh", "-c", inner, root, root] + command,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        status, _ = wait_for_answer(port, lambda: server.poll() is None, "the image's program")
        check(status == 200, "/healthz gave %d" % status)
        probe = subprocess.run(["unshare", "--root", root, "--setuid", user, "--setgid", group,
                                "/usr/local/bin/sigbar-healthcheck", str(port)], capture_output=True)
        check(probe.returncode == 0, "the image's health check failed while /healthz answered")
        check_process_confined(innermost(server.pid))
        check_banners(port)
        return "no container runtime could run here (%s): ran the image's program from its unpacked root " \
               "in namespaces, as its user, the root read-only, no capabilities" % why
    finally:
        # The program changed its user, so it is not told when unshare ends: it is stopped itself.
        program = innermost(server.pid)
        if program != server.pid:
            os.kill(program, signal.SIGTERM)
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--namespace-only", action="store_true")
    ARGS = parser.parse_args()
    if os.geteuid() != 0:
        print("not root: the container image (mmdebstrap, buildah) is not built or tested")
        return SKIPPED
    missing = [tool for tool in ("mmdebstrap", "buildah", "unshare") if not shutil.which(tool)]
    if missing:
        print("%s missing (scripts/packages.sh: CONTAINER_PACKAGES): the container image is not tested"
              % " and ".join(missing))
        return SKIPPED
    work = tempfile.mkdtemp(prefix="sigbar-image-")
    try:
        epoch = int(subprocess.run(["git", "-C", TOP, "log", "-1", "--format=%ct"], capture_output=True,
                                   text=True).stdout.strip() or "1700000000")
        first, seconds = build_image(ARGS, os.path.join(work, "first"), epoch)
        second, _ = build_image(ARGS, os.path.join(work, "second"), epoch)
        check(open(first, "rb").read() == open(second, "rb").read(),
              "two builds from the same SOURCE_DATE_EPOCH differ")
        root = os.path.join(work, "root")
        os.makedirs(root)
        config = image_config_and_layers(first, root)["config"]
        packages = check_contents(root, config)
        summary, why = (None, "told to skip podman") if ARGS.namespace_only else run_with_podman(first, work)
        if summary is None:
            summary = run_in_namespace(root, config, why)
        print("container image: %d bytes, %d packages, built in %.0f s, the same bytes twice; %s; /healthz, the "
              "health check and %d banners equal to sigbar-render's"
              % (os.path.getsize(first), packages, seconds, summary, len(BANNERS)))
        return 0
    except Failed as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
