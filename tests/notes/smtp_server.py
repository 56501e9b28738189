#!/usr/bin/env python3
"""A local SMTP server for the alert mail tests (aiosmtpd).

Prints "PORT <n>" once it listens on 127.0.0.1. Every accepted message is written to the output
folder as <n>.json: envelope, login, decoded headers, body text and attachments (base64). Every
line the server reads and writes is logged to --log, so that a test can see where a password went.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import logging
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--mode", choices=["plain", "starttls", "implicit"], default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--auth", choices=["none", "any", "login", "plain"], default="any")
    p.add_argument("--auth-optional", action="store_true")
    return p.parse_args()


class Handler:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        msg = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        body = None
        attachments = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            if part.get_filename() is not None:
                attachments.append({
                    "filename": part.get_filename(),
                    "content": base64.b64encode(part.get_payload(decode=True)).decode(),
                })
            elif body is None:
                body = part.get_payload(decode=True).decode(part.get_content_charset() or "utf-8")
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": session.login_data.decode() if isinstance(session.login_data, bytes)
            else (session.login_data or ""),
            "subject": str(msg["Subject"] or ""),
            "from": str(msg["From"] or ""),
            "to": str(msg["To"] or ""),
            "date": str(msg["Date"] or ""),
            "body": body or "",
            "attachments": attachments,
        }
        path = os.path.join(self.out, "%d.json" % self.count)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(path + ".tmp", path)
        return "250 OK"


# True while an AUTH exchange runs (the tests make one connection at a time): log lines written
# meanwhile are marked "A:", the others "D:".
AUTH_ACTIVE = [False]


class LoggedSMTP(SMTP):
    """Marks the lines of an AUTH exchange in the log."""

    async def smtp_AUTH(self, arg):
        AUTH_ACTIVE[0] = True
        try:
            return await super().smtp_AUTH(arg)
        finally:
            AUTH_ACTIVE[0] = False


def main():
    a = parse_args()
    wire_log = open(a.log, "a", encoding="utf-8")

    # Every command line the client sends, as aiosmtpd reads it.
    class WireHandler(logging.Handler):
        def emit(self, record):
            wire_log.write("%s %s\n" % ("A:" if AUTH_ACTIVE[0] else "D:", record.getMessage()))
            wire_log.flush()

    mail_log = logging.getLogger("mail.log")
    mail_log.setLevel(logging.DEBUG)
    mail_log.addHandler(WireHandler())

    context = None
    if a.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(a.cert, a.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == a.user
              and auth_data.password.decode() == a.password)
        wire_log.write("A: AUTH %s %s for %s\n" % (mechanism, "accepted" if ok else "refused",
                                                auth_data.login.decode()
                                                if isinstance(auth_data, LoginPassword) else "?"))
        wire_log.flush()
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    excluded = []
    if a.auth == "login":
        excluded = ["PLAIN"]
    elif a.auth == "plain":
        excluded = ["LOGIN"]
    handler = Handler(a.out)

    def factory():
        # On implicit TLS the server cannot tell that the connection is encrypted.
        kwargs = dict(hostname="mail.test", auth_require_tls=a.mode == "starttls",
                      auth_exclude_mechanism=excluded)
        if a.auth != "none":
            kwargs["authenticator"] = authenticator
            kwargs["auth_required"] = not a.auth_optional
        if a.mode == "starttls":
            kwargs["tls_context"] = context
            kwargs["require_starttls"] = True
        return LoggedSMTP(handler, **kwargs)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=context if a.mode == "implicit" else None))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
