#!/usr/bin/python3
"""nginx as Debian sets it up (a copy of its stock nginx.conf and default site) with the shipped site
beside them, in front of two sigbar-serve processes, all on loopback ports of their own: requests
for the site's name reach sigbar-serve and others Debian's default site, a backend killed in the
middle of a run costs no request, the second pass comes from the cache, and with both backends gone
cached links still answer while new ones get the shipped error banner at once.

Usage: nginx_pair.py --server PATH --assets DIR --site FILE.in --error-banner PNG
Exit code 0: passed; 1: failed; 77: no nginx on this machine (the reason is printed).
"""
import argparse
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TIMEOUT = 10.0
LINKS = 40
SITE_NAME = "banners.example.org"
DEBIAN_CONF = "/etc/nginx/nginx.conf"
DEBIAN_DEFAULT_SITE = "/etc/nginx/sites-available/default"


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, what):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        check(process.poll() is None, what + " exited at start")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.02)
    raise Failed(what + " did not listen on port %d" % port)


def get(port, path, host=SITE_NAME):
    """(status, X-Cache-Status, body, seconds, Content-Type) of one request on a fresh connection."""
    started = time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT)
    try:
        connection.request("GET", path, headers={"Host": host})
        response = connection.getresponse()
        body = response.read()
        return (response.status, response.getheader("X-Cache-Status"), body, time.monotonic() - started,
                response.getheader("Content-Type"))
    finally:
        connection.close()


def edited(text, replacements, what):
    """TEXT with each (old, new) replaced, each old required to be there."""
    for old, new in replacements:
        check(old in text, "%s no longer holds %r, which this test edits" % (what, old))
        text = text.replace(old, new)
    return text


def debian_conf_for_test(root):
    """Debian's stock nginx.conf with this run's folders in place of the system's."""
    text = edited(open(DEBIAN_CONF).read(), [
        ("pid /run/nginx.pid;", "pid %s/nginx.pid;" % root),
        ("error_log /var/log/nginx/error.log;", "error_log %s/error.log warn;" % root),
        ("access_log /var/log/nginx/access.log;", "access_log off;"),
        ("include /etc/nginx/conf.d/*.conf;", "include %s/conf.d/*.conf;" % root),
        ("include /etc/nginx/sites-enabled/*;", "include %s/sites-enabled/*;" % root),
        ("http {", "http {\n\tclient_body_temp_path %s/body;\n\tproxy_temp_path %s/proxy;\n"
         "\tfastcgi_temp_path %s/fastcgi;\n\tuwsgi_temp_path %s/uwsgi;\n\tscgi_temp_path %s/scgi;" % ((root,) * 5)),
    ], DEBIAN_CONF)
    if os.geteuid() != 0:
        text = text.replace("user www-data;", "")
    return text


def debian_default_site_for_test(front):
    """Debian's default site on this run's port, on loopback only."""
    text = open(DEBIAN_DEFAULT_SITE).read()
    text = re.sub(r"\n\s*listen \[::\]:80 default_server;", "", text)
    return edited(text, [("listen 80 default_server;", "listen 127.0.0.1:%d default_server;" % front)],
                  DEBIAN_DEFAULT_SITE)


def site_for_test(site, cache, front, backends, banner_folder):
    """The shipped site file with this run's ports and folders in place of the installed ones."""
    text = open(site).read()
    text = text.replace("@SIGBAR_INSTALLED_SITE@", banner_folder)
    text = text.replace("/var/cache/sigbar-nginx", cache)
    text = re.sub(r"server 127\.0\.0\.1:8080 ", "server 127.0.0.1:%d " % backends[0], text)
    text = re.sub(r"server 127\.0\.0\.1:8081 ", "server 127.0.0.1:%d " % backends[1], text)
    text = text.replace("listen 80;", "listen 127.0.0.1:%d;" % front).replace("listen [::]:80;\n", "")
    check(str(backends[1]) in text and str(front) in text, "the site file no longer has the shape this test edits")
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--error-banner", required=True)
    args = parser.parse_args()
    nginx = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)
    if not nginx:
        print("nginx is not installed (Debian's nginx package): the cache in front is not tested")
        return SKIPPED
    for stock in (DEBIAN_CONF, DEBIAN_DEFAULT_SITE):
        if not os.path.exists(stock):
            print("%s is missing (Debian's nginx-common package): the site beside Debian's is not tested" % stock)
            return SKIPPED
    error_banner = open(args.error_banner, "rb").read()

    root = tempfile.mkdtemp(prefix="sigbar-nginx-")
    os.chmod(root, 0o755)
    processes = []
    try:
        backends = [free_port(), free_port()]
        front = free_port()
        cache = os.path.join(root, "cache")
        os.makedirs(cache)
        # nginx's workers drop root for nobody; their cache and scratch folders must be theirs to write.
        os.chmod(cache, 0o777)
        for folder in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(root, folder), mode=0o777)
            os.chmod(os.path.join(root, folder), 0o777)
        os.makedirs(os.path.join(root, "conf.d"))
        sites = os.path.join(root, "sites-enabled")
        os.makedirs(sites)
        with open(os.path.join(sites, "default"), "w") as out:
            out.write(debian_default_site_for_test(front))
        with open(os.path.join(sites, "sigbar-serve"), "w") as out:
            out.write(site_for_test(args.site, cache, front, backends,
                                    os.path.dirname(os.path.abspath(args.error_banner))))
        conf = os.path.join(root, "nginx.conf")
        with open(conf, "w") as out:
            out.write(debian_conf_for_test(root))
        servers = []
        for port in backends:
            server = subprocess.Popen([args.server, "--listen", "127.0.0.1:%d" % port, "--threads", "1",
                                       "--assets", args.assets], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            processes.append(server)
            servers.append(server)
            wait_for_port(port, server, "sigbar-serve")
        front_process = subprocess.Popen([nginx, "-p", root, "-c", conf, "-g", "daemon off;"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        processes.append(front_process)
        wait_for_port(front, front_process, "nginx")

        # Debian's default site keeps every other name.
        status, cache_status, body, _, _ = get(front, "/banner.png?text=elsewhere", host="other.example")
        check(cache_status is None and not body.startswith(b"\x89PNG"),
              "a request for another name reached sigbar-serve (%d)" % status)

        links = ["/banner.png?text=banner+%d&position=%d" % (i, 60 + i) for i in range(LINKS)]
        # First pass: every link rendered by one of the two; the first backend is killed halfway.
        for i, link in enumerate(links):
            if i == LINKS // 2:
                servers[0].kill()
                servers[0].wait()
            status, cache_status, body, _, _ = get(front, link)
            check(status == 200 and body.startswith(b"\x89PNG"), "%s gave %d during the first pass" % (link, status))
            check(cache_status == "MISS", "%s was %s on the first pass" % (link, cache_status))
        # Second pass: all from nginx's cache.
        for link in links:
            status, cache_status, _, _, _ = get(front, link)
            check(status == 200 and cache_status == "HIT", "%s gave %d %s on the second pass" % (link, status, cache_status))
        # Both backends gone: what is cached still answers, a new link fails at once.
        servers[1].terminate()
        check(servers[1].wait(timeout=TIMEOUT) == 0, "sigbar-serve did not stop cleanly on SIGTERM")
        for link in links[:5]:
            status, cache_status, _, _, _ = get(front, link)
            check(status == 200 and cache_status in ("HIT", "STALE"), "with no backend %s gave %d" % (link, status))
        status, _, body, seconds, content_type = get(front, "/banner.png?text=never+asked")
        check(status in (502, 504), "a new link with no backend gave %d" % status)
        check(seconds < 5, "a new link with no backend took %.1f s" % seconds)
        check(content_type == "image/png" and body == error_banner,
              "a new link with no backend gave %s of %d bytes, not the shipped error banner" % (content_type, len(body)))
        print("nginx pair beside Debian's default site: %d links, a backend killed midway, second pass all "
              "hits; with no backend cached links answer and a new one is %d with the error banner in %.2f s"
              % (LINKS, status, seconds))
        return 0
    except Failed as failure:
        print("FAILED: %s" % failure)
        for process in processes:
            if process.poll() is not None and process.stderr:
                sys.stdout.write(process.stderr.read().decode(errors="replace")[-2000:])
        log = os.path.join(root, "error.log")
        if os.path.exists(log):
            sys.stdout.write(open(log).read()[-2000:])
        return 1
    finally:
        for process in processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
