#!/usr/bin/env python3
"""Debian's own auditors against the real gunmo-bbs: ssh-audit on its SSH
listener and testssl.sh on its HTTPS, each on 127.0.0.1 with a fresh BBS
directory and a self-signed certificate made for the run.

  auditors.py --program build/.../gunmo-bbs [--work DIR] [--without-web]

They must find nothing but what their versions do not know (ssh-audit
2.5's "kex-strict-s-v00@openssh.com") and the test's own certificate
(self-signed, no OCSP, no CRL, no CAA). An auditor that is not installed is
skipped with a message (exit 77 when both are), and so is testssl.sh for a
program built without the web terminal (--without-web), which has no
HTTPS. testssl.sh is held to the checks that matter here (protocols,
ciphers, LUCKY13, headers) and bounded in time.
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
# ssh-audit 2.5 does not know OpenSSH 9.5's strict key exchange marker.
SSH_AUDIT_UNKNOWN = {"kex-strict-s-v00@openssh.com"}
# testssl.sh's findings about a self-signed test certificate, and the
# informational ones about it.
CERTIFICATE_FINDINGS = re.compile(
    r"^(cert_|certificate|chain_of_trust|OCSP|CRL|DNS_CAArecord|intermediate_cert)", re.I)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Server:
    def __init__(self, program, work):
        self.program = program
        self.work = work
        self.process = None

    def start(self, *extra):
        directory = os.path.join(self.work, "bbs")
        subprocess.run([self.program, "init", directory], check=True, capture_output=True)
        log = open(os.path.join(self.work, "serve.log"), "ab")
        self.process = subprocess.Popen(
            [self.program, "serve", "--dir", directory, "--listen", "127.0.0.1:0", *extra],
            stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL)
        log.close()
        deadline, seen = time.monotonic() + 20, b""
        while time.monotonic() < deadline and b"(Ctrl-C" not in seen:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.2)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    break
                seen += chunk
        if b"(Ctrl-C" not in seen:
            self.stop()
            raise SystemExit("the server did not start: see " + os.path.join(self.work, "serve.log"))

    def stop(self):
        if self.process is None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None


def audit_ssh(program, work):
    if shutil.which("ssh-audit") is None:
        print("ssh-audit: skipped, not installed (apt-get install -y ssh-audit)")
        return None
    port = free_port()
    server = Server(program, work)
    server.start("--ssh", "127.0.0.1:%d" % port)
    try:
        # 2.5's JSON lists the algorithms without its verdicts: the text
        # report (no colours) marks each [fail] or [warn].
        text = subprocess.run(["ssh-audit", "-n", "-p", str(port), "127.0.0.1"],
                              capture_output=True, text=True, timeout=60).stdout
        listed = subprocess.run(["ssh-audit", "-j", "-p", str(port), "127.0.0.1"],
                                capture_output=True, text=True, timeout=60).stdout
    finally:
        server.stop()
    findings = []
    for line in text.splitlines():
        if ("[fail]" in line or "[warn]" in line) and \
                not any(unknown in line for unknown in SSH_AUDIT_UNKNOWN):
            findings.append(line.strip())
    compression = json.loads(listed).get("compression", [])
    if compression != ["none"]:
        findings.append("compression offered: %s" % compression)
    print("ssh-audit: %d findings (compression %s)" % (len(findings), ",".join(compression)))
    return findings


def self_signed(work):
    key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=localhost"],
                   check=True, capture_output=True)
    return cert, key


def audit_tls(program, work, without_web):
    if without_web:
        print("testssl.sh: skipped, built without the web terminal (-DGUNMO_WEB=OFF): no HTTPS to audit")
        return None
    testssl = shutil.which("testssl") or shutil.which("testssl.sh")
    if testssl is None or shutil.which("openssl") is None:
        print("testssl.sh: skipped, not installed (apt-get install -y testssl.sh)")
        return None
    cert, key = self_signed(work)
    port = free_port()
    server = Server(program, work)
    server.start("--web", "127.0.0.1:%d" % port, "--web-cert", cert, "--web-key", key)
    out = os.path.join(work, "testssl.json")
    try:
        done = subprocess.run([testssl, "--quiet", "--color", "0", "--warnings", "off", "--nodns", "none",
                        "--connect-timeout", "5", "--openssl-timeout", "5", "--fast",
                        "--protocols", "--std", "--lucky13", "--headers", "--severity", "LOW",
                        "--jsonfile", out, "127.0.0.1:%d" % port],
                       capture_output=True, text=True, timeout=240)
    finally:
        server.stop()
    # Its JSON holds only findings of LOW and above: an empty one is a pass
    # only when the run did get through its checks.
    if "LUCKY13" not in done.stdout or "Strict Transport Security" not in done.stdout:
        return ["testssl.sh did not get through its checks:\n" + done.stdout[-2000:]]
    findings = []
    for finding in json.load(open(out)):
        if finding.get("severity") in ("LOW", "MEDIUM", "HIGH", "CRITICAL") and \
                not CERTIFICATE_FINDINGS.match(finding.get("id", "")):
            findings.append("%s %s: %s" % (finding["severity"], finding["id"], finding["finding"]))
    print("testssl.sh: %d findings" % len(findings))
    return findings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--work")
    parser.add_argument("--without-web", action="store_true")
    arguments = parser.parse_args()
    work = arguments.work or tempfile.mkdtemp(prefix="gunmo-auditors-")
    failed, ran = False, 0
    audits = (("ssh", audit_ssh),
              ("tls", lambda program, folder: audit_tls(program, folder, arguments.without_web)))
    for name, audit in audits:
        folder = os.path.join(work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        findings = audit(arguments.program, folder)
        if findings is None:
            continue
        ran += 1
        for finding in findings:
            print("  " + finding)
        failed = failed or bool(findings)
    if arguments.work is None:
        shutil.rmtree(work, ignore_errors=True)
    if ran == 0:
        return SKIPPED
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
