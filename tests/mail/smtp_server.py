"""A real SMTP submission server on 127.0.0.1 for the mail tests.

    smtp_server.py --out DIR --cert FILE --key FILE [--no-starttls]
                   [--mechanisms PLAIN,LOGIN] [--user U --password P]
                   [--data-delay-file FILE]
                   [--answer-raw HEX [--then-close]]

Prints "listening PORT" once it accepts connections. Every message received is
written to DIR/message-N.json, parsed by Python's own mail package (headers,
parts, decoded bytes), so the tests check what a mail client would read. Every
closed connection appends one line to DIR/connections.jsonl: the mechanisms
tried, whether TLS was up, the bytes received before TLS and all the bytes
received (inside TLS as read), Base64-encoded.

With --answer-raw the server is not a mail server: it answers each connection
with those bytes (given in hex) and then waits, or closes with --then-close.
"""
import argparse
import asyncio
import base64
import email
import email.header
import email.utils
import email.policy
import json
import os
import re
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult

args = argparse.ArgumentParser()
args.add_argument("--out", required=True)
args.add_argument("--cert", required=True)
args.add_argument("--key", required=True)
args.add_argument("--no-starttls", action="store_true")
args.add_argument("--mechanisms", default="PLAIN,LOGIN")
args.add_argument("--user", default="owner@gmail.com")
args.add_argument("--password", default="abcd efgh ijkl mnop")
# While this file exists, the answer to each message's data waits until it is
# removed: a test holds a mail in flight for as long as it needs.
args.add_argument("--data-delay-file")
args.add_argument("--answer-raw")
args.add_argument("--then-close", action="store_true")
options = args.parse_args()

counter = 0


def b64(data):
    return base64.b64encode(data).decode("ascii")


def file_name(part):
    # get_filename() strips blanks; the tests check the name exactly as sent.
    value = part.get_param("filename", header="content-disposition")
    return None if value is None else email.utils.collapse_rfc2231_value(value)


def describe_part(part):
    return {
        "content_type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "disposition": part.get_content_disposition(),
        "filename": file_name(part),
        "header_names": list(part.keys()),
        "payload_b64": b64(part.get_payload(decode=True) or b""),
    }


class Handler:
    async def handle_DATA(self, server, session, envelope):
        global counter
        while options.data_delay_file and os.path.exists(options.data_delay_file):
            await asyncio.sleep(0.05)
        counter += 1
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        # The display name as a mail client reads it. The strict header classes
        # refuse a name that decodes to line breaks; only such a name is read
        # from the raw header instead.
        raw_from = email.message_from_bytes(envelope.original_content, policy=email.policy.compat32)["From"]
        name, address = email.utils.parseaddr(re.sub(r"\r?\n(?=[ \t])", "", raw_from))
        name = str(email.header.make_header(email.header.decode_header(name)))
        try:
            mailbox = message["From"].addresses[0]
            name, address = mailbox.display_name, mailbox.addr_spec
        except ValueError:
            if "\r" not in name and "\n" not in name:
                name = "refused by the reader"
        parts = [describe_part(p) for p in message.walk() if not p.is_multipart()]
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "header_names": list(message.keys()),
            "subject": str(message["Subject"]),
            "from_name": name,
            "from_address": address,
            "to": str(message["To"]),
            "date_ok": message["Date"] is not None and message["Date"].datetime is not None,
            "content_type": message.get_content_type(),
            "parts": parts,
            "defects": [str(d) for p in message.walk() for d in p.defects],
            "raw_b64": b64(envelope.original_content),
        }
        path = os.path.join(options.out, "message-%d.json" % counter)
        with open(path + ".tmp", "w") as out:
            json.dump(record, out)
        os.rename(path + ".tmp", path)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, data):
    good = data.login == options.user.encode() and data.password == options.password.encode()
    return AuthResult(success=good, handled=False)


class RecordingSMTP(SMTP):
    def connection_made(self, transport):
        if not hasattr(self, "clear_bytes"):
            self.clear_bytes = b""
            self.all_bytes = b""
            self.mechanisms = []
        super().connection_made(transport)

    def data_received(self, data):
        if self._tls_protocol is None:
            self.clear_bytes += data
        self.all_bytes += data
        super().data_received(data)

    async def smtp_AUTH(self, arg):
        self.mechanisms.append((arg or "").split(" ")[0])
        await super().smtp_AUTH(arg)

    def connection_lost(self, error):
        line = {
            "mechanisms": self.mechanisms,
            "tls": self._tls_protocol is not None,
            "clear_b64": b64(self.clear_bytes),
            "all_b64": b64(self.all_bytes),
        }
        record_connection(line)
        super().connection_lost(error)


def record_connection(line):
    with open(os.path.join(options.out, "connections.jsonl"), "a") as out:
        out.write(json.dumps(line) + "\n")


class RawAnswer(asyncio.Protocol):
    def connection_made(self, transport):
        self.received = b""
        transport.write(bytes.fromhex(options.answer_raw))
        if options.then_close:
            transport.close()

    def data_received(self, data):
        self.received += data

    def connection_lost(self, error):
        record_connection({"mechanisms": [], "tls": False, "clear_b64": b64(self.received),
                           "all_b64": b64(self.received)})


async def main():
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(options.cert, options.key)
    offered = set(options.mechanisms.split(","))
    excluded = [m for m in ("PLAIN", "LOGIN") if m not in offered]
    loop = asyncio.get_running_loop()

    def make():
        return RecordingSMTP(
            Handler(),
            hostname="smtp.gmail.com",
            tls_context=None if options.no_starttls else context,
            require_starttls=not options.no_starttls,
            auth_required=True,
            auth_require_tls=not options.no_starttls,
            authenticator=authenticate,
            auth_exclude_mechanism=excluded,
            loop=loop,
        )

    server = await loop.create_server(RawAnswer if options.answer_raw else make, host="127.0.0.1", port=0)
    print("listening %d" % server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    import logging
    import warnings
    warnings.simplefilter("ignore")
    logging.disable(logging.CRITICAL)
    asyncio.run(main())
