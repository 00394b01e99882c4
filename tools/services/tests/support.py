"""Starts the services in a process of their own and talks to them the way
the program does: HTTPS on 127.0.0.1 trusting only the services' authority,
requests signed with the device key."""

import atexit
import base64
import calendar
import hashlib
import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pwg_services.py")
EMAIL = "reader@example.com"
PASSWORD = "reading-is-fun"
CLIENT_INFO = {"appName": "Paperwing", "appVersion": "1.0.1.237", "os": "Linux",
               "osArchitecture": "x64"}

_key_dir = None


def shared_key_dir():
    """The TLS keys take a while to make; every instance of one test run shares them."""
    global _key_dir
    if _key_dir is None:
        _key_dir = tempfile.mkdtemp(prefix="pwg-services-keys-")
    return _key_dir


def remove_shared_key_dir():
    global _key_dir
    if _key_dir is not None:
        shutil.rmtree(_key_dir, ignore_errors=True)
        _key_dir = None


atexit.register(remove_shared_key_dir)


def compact(value):
    return (json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
            + "\n").encode("utf-8")


def timestamp(offset=0):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + offset))


class Device:
    """The token and key a registration handed out."""

    def __init__(self, token, key_pem, serial=None):
        self.token = token
        self.key = serialization.load_pem_private_key(key_pem.encode("ascii"), password=None)
        self.serial = serial

    def signing_text(self, method, target, stamp, body, token=None):
        return b"\n".join([method.encode(), target.encode("latin-1"), stamp.encode(), body,
                           (token or self.token).encode()])

    def legacy_signature(self, text):
        # PKCS#1 v1.5 block over the bare digest, made with the raw private
        # operation: no DigestInfo, as the legacy mode of the client signs.
        numbers = self.key.private_numbers()
        n, d = numbers.public_numbers.n, numbers.d
        size = (n.bit_length() + 7) // 8
        digest = hashlib.sha256(text).digest()
        block = b"\x00\x01" + b"\xff" * (size - 35) + b"\x00" + digest
        return pow(int.from_bytes(block, "big"), d, n).to_bytes(size, "big")

    def headers(self, method, target, body, stamp=None, legacy=True, token=None):
        stamp = stamp or timestamp()
        token = token or self.token
        text = self.signing_text(method, target, stamp, body, token)
        if legacy:
            signature = base64.b64encode(self.legacy_signature(text)).decode()
            return {"X-QEL-Request-Digest": signature + ":" + stamp,
                    "X-QEL-Authentication-Token": token}
        signature = base64.b64encode(self.key.sign(text, padding.PKCS1v15(), hashes.SHA256())).decode()
        return {"x-qel-signature": signature + ":" + stamp, "x-qel-token": token,
                "x-qel-alg": "SHA256WithRSA:1.0"}


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def header(self, name):
        return self.headers.get(name)

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def xml(self):
        return ElementTree.fromstring(self.body)


class Services:
    def __init__(self, *arguments, state_dir=None):
        self.own_dir = state_dir is None
        self.dir = state_dir or tempfile.mkdtemp(prefix="pwg-services-")
        self.arguments = list(arguments)
        self.process = None
        self._control = None
        self.start()

    def start(self):
        port_file = os.path.join(self.dir, "https.port")
        if os.path.exists(port_file):
            os.remove(port_file)
        command = [sys.executable, SCRIPT, "--state-dir", self.dir, "--port-file", port_file,
                   "--key-dir", shared_key_dir(), "--device-key-bits", "1024", "--watch-stdin"]
        self.process = subprocess.Popen(command + self.arguments, stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL)
        deadline = time.time() + 60
        while not os.path.exists(port_file):
            if self.process.poll() is not None:
                raise RuntimeError("the services stopped with code %d" % self.process.returncode)
            if time.time() > deadline:
                raise RuntimeError("the services did not start")
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = int(f.read())
        with open(os.path.join(self.dir, "services.json")) as f:
            self.info = json.load(f)
        self.base_url = "https://127.0.0.1:%d" % self.port
        self.ca = os.path.join(self.dir, "ca.pem")

    def stop(self):
        if self._control:
            self._control.close()
            self._control = None
        if self.process and self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(20)
        self.process = None

    def close(self):
        self.stop()
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    # control port
    def ctl(self, cmd, **fields):
        if self._control is None:
            sock = socket.create_connection(("127.0.0.1", self.info["control_port"]), timeout=30)
            self._control = sock.makefile("rwb")
            self._sock = sock
        fields["cmd"] = cmd
        self._control.write(json.dumps(fields).encode() + b"\n")
        self._control.flush()
        return json.loads(self._control.readline())

    def ok(self, cmd, **fields):
        reply = self.ctl(cmd, **fields)
        if not reply.get("ok"):
            raise AssertionError("control command %s failed: %s" % (cmd, reply))
        return reply

    # HTTPS
    def tls_context(self):
        return ssl.create_default_context(cafile=self.ca)

    def request(self, method, target, body=b"", headers=None, device=None, legacy=True,
                stamp=None, timeout=20):
        headers = dict(headers or {})
        if device is not None:
            headers.update(device.headers(method, target, body, stamp, legacy))
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout,
                                                 context=self.tls_context())
        try:
            connection.request(method, target, body=body if body or method != "GET" else None,
                               headers=headers)
            response = connection.getresponse()
            data = response.read()
            return Reply(response.status, response.headers, data)
        finally:
            connection.close()

    def product(self, path, members, device, **kwargs):
        body = compact(dict(members, ClientInfo=CLIENT_INFO))
        return self.request("POST", path, body, {"Accept": "application/json",
                                                 "Content-Type": "application/json"},
                            device=device, **kwargs)

    def register(self, email=EMAIL, password=PASSWORD, serial=None, name=None):
        serial = serial or "PC" + os.urandom(15).hex().upper()
        extra = "<deviceName>%s</deviceName>" % name if name else ""
        body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><request><parameters>"
                "<deviceType>A1B2C3D4E5F6G7</deviceType><deviceSerialNumber>%s</deviceSerialNumber>%s"
                "<email>%s</email><password>%s</password><softwareVersion>237</softwareVersion>"
                "</parameters></request>" % (serial, extra, email, password)).encode()
        reply = self.request("POST", "/VrdsProxy/registerDevice", body,
                             {"Content-Type": "text/xml", "Expect": ""})
        return serial, reply

    def new_device(self, **kwargs):
        serial, reply = self.register(**kwargs)
        root = reply.xml()
        return Device(root.findtext("qel_token"), root.findtext("device_private_key"), serial)

    def upload(self, device, data):
        reply = self.product("/GetUploadUrl", {"fileSize": len(data)}, device)
        answer = reply.json()
        url = answer["uploadUrl"]
        target = url[len(self.base_url):]
        put = self.request("PUT", target, data)
        return answer, put


def utc_seconds(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))
