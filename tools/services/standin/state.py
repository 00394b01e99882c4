"""What the services know and what they recorded.

Accounts, registered devices and their credentials, to-do items, upload
slots and the injected faults live here behind one lock.  The durable part is
written to state.json in the state folder after every change, so a restarted
process keeps its registered devices; deliveries, metrics bodies,
acknowledgements and the request log are written to files as they arrive.
"""

import copy
import datetime
import fnmatch
import hashlib
import json
import os
import secrets
import threading
import time

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

from . import certs

DEFAULT_PASSWORD = "reading-is-fun"


def default_reading_devices(serial_prefix):
    # Different capabilities, and names whose byte order differs from their
    # case-insensitive order ("Zeta" sorts before "alpha").
    return [
        {"name": "Zeta Reader", "serial": serial_prefix + "0001", "pdf": True, "wifi": True, "wan": True},
        {"name": "alpha reader", "serial": serial_prefix + "0002", "pdf": False, "wifi": True, "wan": False},
        {"name": "Travel Reader", "serial": serial_prefix + "0003", "pdf": True, "wifi": False, "wan": True},
    ]


def default_accounts():
    return [
        {"email": "reader@example.com", "password": DEFAULT_PASSWORD, "name": "Robin Reader",
         "auth_token": "", "devices": default_reading_devices("PWRD000000000000")},
        {"email": "nodevices@example.com", "password": DEFAULT_PASSWORD, "name": "Nadia Nodevice",
         "auth_token": "", "devices": []},
    ]


def account_from_argument(text):
    """"email:password" from the command line; the account gets the default
    set of reading devices under serial numbers of its own."""
    email, sep, password = text.partition(":")
    if not sep or not email or not password or "@" not in email:
        raise ValueError("an account is given as email:password, not %r" % text)
    local = email.split("@", 1)[0]
    prefix = "PW" + hashlib.sha256(email.lower().encode("utf-8")).hexdigest()[:14].upper()
    return {"email": email, "password": password, "name": local.replace(".", " ").title(),
            "auth_token": "", "devices": default_reading_devices(prefix)}


def utc_text(seconds=None):
    moment = datetime.datetime.fromtimestamp(time.time() if seconds is None else seconds,
                                             datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


class Fault:
    def __init__(self, fault_id, spec):
        self.id = fault_id
        self.endpoint = spec.get("endpoint", "*")
        self.method = spec.get("method")
        self.times = int(spec.get("times", 1))
        self.spec = spec

    def matches(self, method, path):
        if self.method and self.method.upper() != method:
            return False
        return fnmatch.fnmatchcase(path, self.endpoint)

    def as_record(self):
        record = dict(self.spec)
        record["id"] = self.id
        record["times"] = self.times
        return record


FAULT_KEYS = {"endpoint", "method", "times", "status", "body", "body_base64", "content_type",
              "headers", "delay_ms", "cut", "malformed", "drop", "stale", "auth_failure",
              "process"}


def check_fault_spec(spec):
    unknown = set(spec) - FAULT_KEYS - {"cmd"}
    if unknown:
        raise ValueError("unknown fault keys: %s" % ", ".join(sorted(unknown)))
    if not isinstance(spec.get("endpoint", "*"), str):
        raise ValueError("endpoint must be a path pattern")
    times = spec.get("times", 1)
    if not isinstance(times, int) or isinstance(times, bool) or times == 0 or times < -1:
        raise ValueError("times must be a positive count or -1 for always")
    if "status" in spec and (not isinstance(spec["status"], int) or not 100 <= spec["status"] <= 599):
        raise ValueError("status must be an HTTP status code")
    if "headers" in spec and not (isinstance(spec["headers"], dict) and
                                  all(isinstance(v, str) for v in spec["headers"].values())):
        raise ValueError("headers must map names to texts")
    if "delay_ms" in spec and (not isinstance(spec["delay_ms"], int) or spec["delay_ms"] < 0):
        raise ValueError("delay_ms must be a non-negative number of milliseconds")
    if "cut" in spec and not isinstance(spec["cut"], (bool, int)):
        raise ValueError("cut is true or a byte count")
    if "body" in spec and not isinstance(spec["body"], str):
        raise ValueError("body must be a text (use body_base64 for bytes)")


class State:
    def __init__(self, state_dir, accounts, base_url, options):
        self.lock = threading.RLock()
        self.dir = state_dir
        self.base_url = base_url
        self.options = options  # dict: upload_expiry_ms, max_skew_s, device_key_bits, ...
        for sub in ("deliveries", "metrics", "uploads"):
            os.makedirs(os.path.join(state_dir, sub), exist_ok=True)
        self.accounts = {}
        self.devices = {}       # serial -> registered computer
        self.credentials = {}   # token -> {"device", "n", "e", "current"}
        self.todo = []          # to-do items
        self.uploads = {}       # slot id -> upload slot
        self.installers = {}    # file name -> path
        self.faults = []
        self.acks = []
        self.deliveries = []
        self.metrics = []
        self.requests = []
        # Counts the clears of the records: a request read before the last
        # clear belongs to the records that clear forgot, however late it ends.
        self.records_epoch = 0
        # Requests read whole and not yet answered: id -> {method, path, since}.
        self.pending = {}
        self.counters = {"todo": 0, "delivery": 0, "metrics": 0, "fault": 0, "request": 0}
        self._load()
        for account in accounts:
            self.accounts.setdefault(account["email"].lower(), account)
        self._save()

    # persistence ---------------------------------------------------------

    def _path(self, *parts):
        return os.path.join(self.dir, *parts)

    def _load(self):
        path = self._path("state.json")
        if not os.path.exists(path):
            return
        with open(path, "r", encoding="utf-8") as f:
            saved = json.load(f)
        self.accounts = saved.get("accounts", {})
        self.devices = saved.get("devices", {})
        self.credentials = saved.get("credentials", {})
        self.todo = saved.get("todo", [])
        self.uploads = saved.get("uploads", {})
        self.counters.update(saved.get("counters", {}))

    def _save(self):
        saved = {"accounts": self.accounts, "devices": self.devices,
                 "credentials": self.credentials, "todo": self.todo,
                 "uploads": self.uploads, "counters": self.counters}
        tmp = self._path("state.json.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(saved, f, indent=1, sort_keys=True)
        os.replace(tmp, self._path("state.json"))

    def _append_jsonl(self, name, record):
        with open(self._path(name), "a", encoding="utf-8") as f:
            f.write(json.dumps(record, sort_keys=True) + "\n")

    def _next(self, counter):
        self.counters[counter] += 1
        return self.counters[counter]

    # accounts and devices --------------------------------------------------

    def add_account(self, account):
        with self.lock:
            email = account.get("email")
            if not isinstance(email, str) or "@" not in email:
                raise ValueError("an account needs an e-mail address")
            if not isinstance(account.get("password"), str) or not account["password"]:
                raise ValueError("an account needs a password")
            devices = account.get("devices")
            if devices is None:
                devices = account_from_argument(email + ":x")["devices"]
            for device in devices:
                if not isinstance(device.get("name"), str) or not isinstance(device.get("serial"), str):
                    raise ValueError("a reading device needs a name and a serial number")
                for flag in ("pdf", "wifi", "wan"):
                    device[flag] = bool(device.get(flag, False))
            record = {"email": email, "password": account["password"],
                      "name": account.get("name") or email.split("@", 1)[0],
                      "auth_token": account.get("auth_token", ""), "devices": devices}
            self.accounts[email.lower()] = record
            self._save()
            return copy.deepcopy(record)

    def find_account(self, email):
        return self.accounts.get((email or "").lower())

    def account_by_auth_token(self, token):
        for account in self.accounts.values():
            if token and account.get("auth_token") == token:
                return account
        return None

    def default_account_email(self):
        return "reader@example.com" if "reader@example.com" in self.accounts else next(iter(self.accounts))

    def _device_name_taken(self, account_email, name, except_serial=None):
        for device in self.devices.values():
            if (device["account"] == account_email.lower() and not device["deregistered"]
                    and device["serial"] != except_serial and device["name"] == name):
                return True
        return False

    def _new_credentials(self, serial):
        key = rsa.generate_private_key(public_exponent=65537,
                                       key_size=self.options["device_key_bits"])
        numbers = key.public_key().public_numbers()
        token = "PWGDT" + secrets.token_hex(24)
        for credential in self.credentials.values():
            if credential["device"] == serial:
                credential["current"] = False
        self.credentials[token] = {"device": serial, "n": numbers.n, "e": numbers.e, "current": True,
                                   "issued": utc_text()}
        if self.options.get("revoke_superseded_credentials"):
            self._revoke(serial, keep=token)
        return token, certs.private_key_pem(key).decode("ascii")

    def _revoke(self, serial, keep=None):
        for token in [t for t, c in self.credentials.items() if c["device"] == serial and t != keep]:
            del self.credentials[token]

    def register_device(self, account, serial, device_type, desired_name=None, software_version=None):
        """Returns (device record, token, private key PEM) or (error kind, None, None)."""
        with self.lock:
            existing = self.devices.get(serial)
            if existing and not existing["deregistered"]:
                return "device_already_registered", None, None
            email = account["email"].lower()
            if desired_name:
                if self._device_name_taken(email, desired_name) or any(
                        d["name"] == desired_name for d in account["devices"]):
                    return "duplicate_account_name", None, None
                name = desired_name
            else:
                first = account["name"].split(" ")[0] if account["name"] else "My"
                base = "%s's Paperwing" % first
                name, n = base, 1
                while self._device_name_taken(email, name):
                    n += 1
                    name = "%s (%d)" % (base, n)
            device = {"serial": serial, "account": email, "name": name, "device_type": device_type,
                      "software_version": software_version, "registered": utc_text(),
                      "deregistered": False, "refreshes": 0}
            self.devices[serial] = device
            token, key_pem = self._new_credentials(serial)
            self._save()
            return copy.deepcopy(device), token, key_pem

    def refresh_credentials(self, serial):
        with self.lock:
            device = self.devices[serial]
            device["refreshes"] += 1
            token, key_pem = self._new_credentials(serial)
            self._save()
            return copy.deepcopy(device), token, key_pem

    def deregister_device(self, serial, content_deleted):
        with self.lock:
            device = self.devices[serial]
            device["deregistered"] = True
            device["content_deleted"] = content_deleted
            device["deregistered_at"] = utc_text()
            self._revoke(serial)
            self._save()

    def lookup_token(self, token):
        with self.lock:
            credential = self.credentials.get(token)
            if credential is None:
                return None
            device = self.devices.get(credential["device"])
            if device is None or device["deregistered"]:
                return None
            return dict(credential)

    def device(self, serial):
        with self.lock:
            device = self.devices.get(serial)
            return copy.deepcopy(device) if device else None

    # to-do items ------------------------------------------------------------

    def add_todo(self, item, email=None, device=None):
        with self.lock:
            email = (email or self.default_account_email()).lower()
            if email not in self.accounts:
                raise ValueError("no account %s" % email)
            for name in ("action", "type", "key"):
                if not isinstance(item.get(name), str) or not item[name]:
                    raise ValueError("a to-do item needs a text %s" % name)
            record = {"id": self._next("todo"), "account": email, "device": device,
                      "acked_by": []}
            for name in ("action", "type", "key", "url", "title", "value", "description"):
                if item.get(name) is not None:
                    record[name] = str(item[name])
            for name in ("priority", "sequence"):
                if item.get(name) is not None:
                    record[name] = int(item[name])
            for name in ("is_incremental", "is_multimedia_enabled", "anonymous", "full"):
                if item.get(name) is not None:
                    record[name] = item[name]
            self.todo.append(record)
            self._save()
            return copy.deepcopy(record)

    def todo_for(self, serial):
        with self.lock:
            device = self.devices[serial]
            return [copy.deepcopy(i) for i in self.todo
                    if i["account"] == device["account"] and i["device"] in (None, serial)
                    and serial not in i["acked_by"]]

    def acknowledge(self, serial, params, epoch=None):
        """Marks the matching item done for this device; records the ack."""
        with self.lock:
            match = None
            for item in self.todo_for(serial):
                if (item["type"], item["action"], item["key"]) == (
                        params.get("type"), params.get("action"), params.get("key")):
                    match = item
                    break
            if match is not None:
                for item in self.todo:
                    if item["id"] == match["id"]:
                        item["acked_by"].append(serial)
            record = {"time": utc_text(), "device": serial, "item": match["id"] if match else None,
                      "type": params.get("type"), "action": params.get("action"),
                      "key": params.get("key"), "complete_status": params.get("complete_status"),
                      "failure_code": params.get("failure_code")}
            if self._current(epoch):
                self.acks.append(record)
            self._append_jsonl("acks.jsonl", record)
            self._save()
            return record

    def add_installer(self, path, name=None):
        with self.lock:
            if not os.path.isfile(path):
                raise ValueError("no installer file %s" % path)
            name = name or os.path.basename(path)
            if "/" in name or name in ("", ".", "..") or name == "redirect":
                raise ValueError("bad installer name %r" % name)
            self.installers[name] = os.path.abspath(path)
            return name

    # uploads and deliveries ------------------------------------------------------------

    def new_upload(self, serial, size):
        with self.lock:
            slot = secrets.token_hex(16)
            token = "PWGUT" + secrets.token_hex(20)
            signature = secrets.token_hex(16)
            expiry_ms = int(self.options["upload_expiry_ms"])
            self.uploads[slot] = {"slot": slot, "token": token, "signature": signature,
                                  "device": serial, "size": size, "issued": time.time(),
                                  "expires": time.time() + expiry_ms / 1000.0,
                                  "received": False, "puts": 0}
            self._save()
            url = "%s/storage/%s?sig=%s" % (self.base_url, slot, signature)
            return token, url, expiry_ms

    def upload_slot(self, slot):
        with self.lock:
            upload = self.uploads.get(slot)
            return dict(upload) if upload else None

    def upload_by_token(self, token):
        with self.lock:
            for upload in self.uploads.values():
                if upload["token"] == token:
                    return dict(upload)
            return None

    def store_upload(self, slot, data, crc32, sha256):
        path = self._path("uploads", slot + ".data")
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
        with self.lock:
            upload = self.uploads[slot]
            upload.update({"received": True, "crc32": crc32, "sha256": sha256,
                           "received_size": len(data), "puts": upload["puts"] + 1,
                           "received_at": utc_text()})
            self._save()
            return dict(upload)

    def record_delivery(self, upload, sender, targets, request, epoch=None):
        """One entry per target device (one "archive" entry when there is none)."""
        with self.lock:
            sequence = self._next("delivery")
            data_path = self._path("uploads", upload["slot"] + ".data")
            entries = []
            for target in targets or [None]:
                label = target["serial"] if target else "archive"
                stem = "%04d-%s" % (sequence, label)
                entry_data = self._path("deliveries", stem + ".data")
                try:
                    os.link(data_path, entry_data)
                except OSError:
                    with open(data_path, "rb") as src, open(entry_data, "wb") as dst:
                        dst.write(src.read())
                entry = {"sequence": sequence, "time": utc_text(), "account": sender["account"],
                         "sender": sender["serial"], "sender_name": sender["name"],
                         "device": target["serial"] if target else None,
                         "device_name": target["name"] if target else None,
                         "data": stem + ".data", "size": upload["received_size"],
                         "sha256": upload["sha256"], "crc32": upload["crc32"],
                         "pwgToken": upload["token"]}
                entry.update(request)
                with open(self._path("deliveries", stem + ".json"), "w", encoding="utf-8") as f:
                    json.dump(entry, f, indent=1, sort_keys=True, ensure_ascii=False)
                entries.append(entry)
                if self._current(epoch):
                    self.deliveries.append(entry)
            self._save()
            return entries

    def record_metrics(self, record, body, epoch=None):
        with self.lock:
            sequence = self._next("metrics")
            stem = "%04d" % sequence
            with open(self._path("metrics", stem + ".txt"), "wb") as f:
                f.write(body)
            record = dict(record, sequence=sequence, time=utc_text(), body=stem + ".txt")
            with open(self._path("metrics", stem + ".json"), "w", encoding="utf-8") as f:
                json.dump(record, f, indent=1, sort_keys=True, ensure_ascii=False)
            if self._current(epoch):
                self.metrics.append(record)
            self._save()
            return record

    def record_request(self, record, epoch):
        with self.lock:
            record = dict(record, sequence=self._next("request"), time=utc_text())
            if self._current(epoch):
                self.requests.append(record)
            self._append_jsonl("requests.jsonl", record)
            return record

    def _current(self, epoch):
        """Whether a request read in that epoch of the records (None: now) goes in them: one
        read before a clear is kept out of the records that follow it, wherever it ends."""
        return epoch is None or epoch == self.records_epoch

    def clear_records(self):
        with self.lock:
            self.acks, self.deliveries, self.metrics, self.requests = [], [], [], []
            self.records_epoch += 1

    # faults ------------------------------------------------------------------

    def add_fault(self, spec):
        check_fault_spec(spec)
        with self.lock:
            spec = {k: v for k, v in spec.items() if k != "cmd"}
            fault = Fault(self._next("fault"), spec)
            self.faults.append(fault)
            return fault.id

    def take_fault(self, method, path):
        with self.lock:
            for fault in self.faults:
                if fault.matches(method, path):
                    if fault.times > 0:
                        fault.times -= 1
                        if fault.times == 0:
                            self.faults.remove(fault)
                    return fault.as_record()
            return None

    def clear_faults(self):
        with self.lock:
            self.faults = []
