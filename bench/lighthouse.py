#!/usr/bin/python3
"""Lighthouse's four scores for the editor page, desktop and mobile, in Debian's Chromium against a
banner server on a loopback port. Prints figures; holds them to no goal.

Lighthouse comes from npm at the version bench/lighthouse/package-lock.json pins, installed with
npm ci into --tools (once; again when the lock changes).

Usage: lighthouse.py (--server-cmd "COMMAND ..." | --server-url URL) [--tools DIR]
Exit code 77: npm or Chromium is missing.
"""
import argparse
import filecmp
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser  # noqa: E402

PINNED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lighthouse")
CATEGORIES = ["performance", "accessibility", "best-practices", "seo"]
# As the page's tests run Chromium: nothing but loopback resolves.
CHROME_FLAGS = ["--headless=new", "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-default-apps", "--disable-extensions", "--disable-dev-shm-usage",
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"]


def install(tools):
    """Lighthouse's command, installed from the pinned lock into tools when not there yet."""
    os.makedirs(tools, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copy(os.path.join(PINNED, name), os.path.join(tools, name))
    # The lock it was installed from, kept beside what it installed.
    installed = os.path.join(tools, "node_modules", ".sigbar-installed-lock.json")
    lock = os.path.join(tools, "package-lock.json")
    if not (os.path.exists(installed) and filecmp.cmp(installed, lock, shallow=False)):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=tools, check=True)
        shutil.copy(lock, installed)
    return os.path.join(tools, "node_modules", ".bin", "lighthouse")


def scores(lighthouse, url, preset):
    flags = CHROME_FLAGS + (["--no-sandbox"] if os.geteuid() == 0 else [])
    with tempfile.TemporaryDirectory(prefix="sigbar-lighthouse-") as folder:
        report = os.path.join(folder, "report.json")
        command = [lighthouse, url + "/", "--quiet", "--output=json", "--output-path=" + report,
                   "--only-categories=" + ",".join(CATEGORIES), "--chrome-flags=" + " ".join(flags)]
        if preset == "desktop":
            command.append("--preset=desktop")
        subprocess.run(command, check=True, timeout=300, env=dict(os.environ, CHROME_PATH=shutil.which("chromium")))
        with open(report, encoding="utf-8") as file:
            result = json.load(file)
    found = {name: round(100 * result["categories"][name]["score"]) for name in CATEGORIES}
    below = []
    for name in CATEGORIES:
        for reference in result["categories"][name]["auditRefs"]:
            audit = result["audits"][reference["id"]]
            if reference.get("weight", 0) > 0 and audit.get("score") is not None and audit["score"] < 1:
                below.append("%s %s %s" % (reference["id"], audit["score"], audit.get("displayValue", "")))
    return found, below


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    server = parser.add_mutually_exclusive_group(required=True)
    server.add_argument("--server-cmd", help="the server to start; it gets --listen 127.0.0.1:PORT")
    server.add_argument("--server-url", help="a server already listening on loopback")
    parser.add_argument("--tools", default=os.path.join(tempfile.gettempdir(), "sigbar-lighthouse"),
                        help="where Lighthouse is installed")
    args = parser.parse_args()
    if not shutil.which("npm") or not shutil.which("chromium"):
        print("SKIPPED: npm and chromium are needed")
        return browser.SKIPPED
    process = None
    try:
        lighthouse = install(args.tools)
        process, url = browser.start_server(args.server_cmd) if args.server_cmd else (None, args.server_url.rstrip("/"))
        for preset in ("desktop", "mobile"):
            found, below = scores(lighthouse, url, preset)
            print("%-8s %s" % (preset, ", ".join("%s %d" % (name, score) for name, score in found.items())))
            for line in below:
                print("         below full marks: " + line)
        return 0
    finally:
        if process:
            browser.stop_process(process)


if __name__ == "__main__":
    sys.exit(main())
