"""The test world's real Dovecot and Postfix, seen from outside the program: a fresh mailbox
user, mail delivered over LMTP, and what the server holds read back over IMAP (imaplib)."""

import email
import email.policy
import imaplib
import os
import re
import secrets
import smtplib
import ssl
import time
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid

from world import Skip, wait_until


def available():
    return bool(os.environ.get("WRENLOW_IMAPS_PORT"))


def require():
    if not available():
        raise Skip("no test mail servers (run inside tools/test-env)")


def host():
    return os.environ["WRENLOW_TEST_HOST"]


def port(name):
    return int(os.environ[f"WRENLOW_{name}_PORT"])


def ca_file():
    return os.environ["WRENLOW_TEST_CA"]


class Account:
    def __init__(self, prefix="e2e"):
        self.email = f"{prefix}-{secrets.token_hex(6)}@example.test"
        self.password = "pw-" + secrets.token_hex(8)
        users = os.environ["WRENLOW_TEST_USERS"]
        temp = os.path.join(users, ".new-" + self.email)
        with open(temp, "w") as f:
            f.write(f"{self.email}:{{PLAIN}}{self.password}::::::\n")
        os.rename(temp, os.path.join(users, self.email))

    # --- putting mail in -----------------------------------------------------------------

    def deliver(self, subject, body, sender="Ada Example <ada@example.test>", date=None,
                attachments=(), message_id=None):
        """Delivers one message into the Inbox over LMTP; returns its Message-ID."""
        message = EmailMessage()
        message["From"] = sender
        message["To"] = self.email
        message["Subject"] = subject
        message["Date"] = format_datetime(date) if date else \
            email.utils.formatdate(localtime=False)
        message["Message-ID"] = message_id or make_msgid(domain="example.test")
        message.set_content(body)
        for name, data, mime in attachments:
            main, sub = mime.split("/")
            message.add_attachment(data, maintype=main, subtype=sub, filename=name)
        with smtplib.LMTP(host(), port("LMTP")) as lmtp:
            lmtp.send_message(message, from_addr="ada@example.test", to_addrs=[self.email])
        return message["Message-ID"]

    # --- reading the server ---------------------------------------------------------------

    def imap(self):
        context = ssl.create_default_context(cafile=ca_file())
        connection = imaplib.IMAP4_SSL(host(), port("IMAPS"), ssl_context=context, timeout=30)
        connection.login(self.email, self.password)
        return connection

    def messages(self, mailbox="INBOX"):
        """(uid, flags, subject, message-id, raw) of every message in `mailbox`."""
        with self.imap() as connection:
            status, _ = connection.select(f'"{mailbox}"', readonly=True)
            if status != "OK":
                return []
            status, data = connection.uid("FETCH", "1:*", "(UID FLAGS BODY.PEEK[])")
            if status != "OK":
                return []
            out = []
            for item in data:
                if not isinstance(item, tuple):
                    continue
                meta = item[0].decode()
                uid = int(re.search(r"UID (\d+)", meta).group(1))
                flags = re.search(r"FLAGS \(([^)]*)\)", meta).group(1).split()
                parsed = email.message_from_bytes(item[1], policy=email.policy.default)
                out.append({"uid": uid, "flags": flags, "subject": str(parsed["Subject"] or ""),
                            "message_id": str(parsed["Message-ID"] or ""), "message": parsed})
            return out

    def with_subject(self, subject, mailbox="INBOX"):
        return [m for m in self.messages(mailbox) if m["subject"] == subject]

    def wait_count(self, subject, count, mailbox="INBOX", timeout=60):
        """Waits until `mailbox` holds exactly `count` messages with `subject`."""
        return wait_until(lambda: len(self.with_subject(subject, mailbox)) == count, timeout,
                          f"{count} message(s) '{subject}' in {mailbox} of {self.email}",
                          interval=0.5)

    def stays_count(self, subject, count, seconds, mailbox="INBOX"):
        """Checks that `mailbox` holds `count` messages with `subject` for `seconds` on end."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = len(self.with_subject(subject, mailbox))
            if found != count:
                raise AssertionError(f"{found} message(s) '{subject}' in {mailbox}, "
                                     f"expected {count}")
            time.sleep(0.5)
