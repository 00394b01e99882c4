"""The control port: one JSON object per line in, one JSON object per line out.

It listens on 127.0.0.1 only and speaks no HTTP, so a test in any language
can drive the services with a plain socket.
"""

import copy
import json
import os
import socketserver
import threading

from .state import check_fault_spec


class ControlError(Exception):
    pass


class Commands:
    def __init__(self, ctx, info, stop):
        self.ctx = ctx
        self.info = info
        self.stop = stop

    def run(self, command):
        if not isinstance(command, dict) or not isinstance(command.get("cmd"), str):
            raise ControlError('a command is an object with a "cmd" text')
        method = getattr(self, "cmd_" + command["cmd"], None)
        if method is None:
            raise ControlError("unknown command %r" % command["cmd"])
        result = method(command) or {}
        result["ok"] = True
        return result

    @property
    def state(self):
        return self.ctx.state

    def cmd_ping(self, c):
        return {"https_port": self.info["https_port"]}

    def cmd_info(self, c):
        return dict(self.info)

    def cmd_shutdown(self, c):
        threading.Thread(target=self.stop, daemon=True).start()
        return {}

    # faults
    def cmd_fault(self, c):
        try:
            check_fault_spec(c)
            return {"id": self.state.add_fault(c)}
        except ValueError as error:
            raise ControlError(str(error))

    def cmd_faults(self, c):
        with self.state.lock:
            return {"faults": [f.as_record() for f in self.state.faults]}

    def cmd_clear_faults(self, c):
        self.state.clear_faults()
        return {}

    # accounts and devices
    def cmd_add_account(self, c):
        try:
            account = self.state.add_account({k: v for k, v in c.items() if k != "cmd"})
        except (ValueError, AttributeError, TypeError) as error:
            raise ControlError(str(error))
        account.pop("password", None)
        return {"account": account}

    def cmd_accounts(self, c):
        with self.state.lock:
            accounts = copy.deepcopy(list(self.state.accounts.values()))
        for account in accounts:
            account.pop("password", None)
        return {"accounts": accounts}

    def cmd_register_device(self, c):
        account = self.state.find_account(c.get("email") or self.state.default_account_email())
        if account is None:
            raise ControlError("no such account")
        serial = c.get("serial") or ("PC" + os.urandom(15).hex().upper())
        result, token, key_pem = self.state.register_device(
            account, serial, c.get("device_type", "PWGTESTDEVICE1"), c.get("name"),
            c.get("software_version"))
        if token is None:
            raise ControlError(result)
        return {"serial": serial, "token": token, "private_key": key_pem,
                "device_name": result["name"], "user_name": account["name"]}

    def cmd_devices(self, c):
        with self.state.lock:
            devices = copy.deepcopy(list(self.state.devices.values()))
            credentials = copy.deepcopy(self.state.credentials)
        email = (c.get("email") or "").lower()
        for device in devices:
            device["tokens"] = [{"token": t, "current": v["current"]}
                                for t, v in credentials.items() if v["device"] == device["serial"]]
        return {"devices": [d for d in devices if not email or d["account"] == email]}

    # to-do items
    def _todo_target(self, c):
        return c.get("email"), c.get("device")

    def cmd_add_todo(self, c):
        item = c.get("item")
        if not isinstance(item, dict):
            raise ControlError('add_todo needs an "item" object')
        try:
            email, device = self._todo_target(c)
            return {"item": self.state.add_todo(item, email, device)}
        except (ValueError, TypeError) as error:
            raise ControlError(str(error))

    def cmd_add_update(self, c):
        version = c.get("version")
        if not isinstance(version, (int, str)) or isinstance(version, bool):
            raise ControlError("add_update needs a version")
        name = c.get("name")
        if c.get("file"):
            try:
                name = self.state.add_installer(c["file"], name)
            except ValueError as error:
                raise ControlError(str(error))
        name = name or "PaperwingInstaller.exe"
        url = c.get("url") or "%s/updates/%s" % (self.ctx.base_url, name)
        parts = ["version->%s" % version, "forced->%s" % ("1" if c.get("forced") else "0")]
        if c.get("description"):
            parts.append(c["description"])
        item = {"action": "GET", "type": "WIRL", "key": c.get("key") or "update-%s" % version,
                "url": url, "title": c.get("title") or "#".join(parts),
                "priority": c.get("priority", 1), "sequence": c.get("sequence", 1)}
        try:
            email, device = self._todo_target(c)
            return {"item": self.state.add_todo(item, email, device), "url": url}
        except ValueError as error:
            raise ControlError(str(error))

    def cmd_add_metrics_upload(self, c):
        item = {"action": "SND", "type": "CMND",
                "key": c.get("key") or "PaperwingApp:SYSLOG:UPLOAD",
                "priority": c.get("priority", 2), "sequence": c.get("sequence", 1)}
        try:
            email, device = self._todo_target(c)
            return {"item": self.state.add_todo(item, email, device)}
        except ValueError as error:
            raise ControlError(str(error))

    def cmd_todo(self, c):
        with self.state.lock:
            return {"items": copy.deepcopy(self.state.todo)}

    def cmd_add_installer(self, c):
        try:
            name = self.state.add_installer(c.get("file") or "", c.get("name"))
        except ValueError as error:
            raise ControlError(str(error))
        return {"name": name, "url": "%s/updates/%s" % (self.ctx.base_url, name)}

    # records
    def cmd_acks(self, c):
        with self.state.lock:
            return {"acks": copy.deepcopy(self.state.acks)}

    def cmd_deliveries(self, c):
        with self.state.lock:
            return {"deliveries": copy.deepcopy(self.state.deliveries)}

    def cmd_metrics(self, c):
        with self.state.lock:
            return {"metrics": copy.deepcopy(self.state.metrics)}

    def cmd_uploads(self, c):
        with self.state.lock:
            return {"uploads": copy.deepcopy(list(self.state.uploads.values()))}

    def cmd_requests(self, c):
        with self.state.lock:
            records = copy.deepcopy(self.state.requests)
        if c.get("path"):
            records = [r for r in records if r["path"] == c["path"]]
        return {"requests": records}

    def cmd_pending(self, c):
        with self.state.lock:
            pending = sorted(self.state.pending.values(), key=lambda p: p["since"])
        return {"pending": [{"method": p["method"], "path": p["path"]} for p in pending
                            if not c.get("path") or p["path"] == c["path"]]}

    def cmd_clear_records(self, c):
        self.state.clear_records()
        return {}

    def cmd_set(self, c):
        allowed = {"upload_expiry_ms": int, "max_skew_s": (int, float),
                   "revoke_superseded_credentials": bool, "strict_json": bool}
        changed = {}
        for name, value in c.items():
            if name == "cmd":
                continue
            if name not in allowed or isinstance(value, bool) != (allowed[name] is bool) \
                    or not isinstance(value, allowed[name]):
                raise ControlError("cannot set %r to %r" % (name, value))
            changed[name] = value
        with self.state.lock:
            self.ctx.options.update(changed)
        return {"options": {k: self.ctx.options[k] for k in allowed}}


class ControlHandler(socketserver.StreamRequestHandler):
    def handle(self):
        commands = self.server.commands
        for line in self.rfile:
            line = line.strip()
            if not line:
                continue
            try:
                reply = commands.run(json.loads(line.decode("utf-8")))
            except ControlError as error:
                reply = {"ok": False, "error": str(error)}
            except (ValueError, UnicodeDecodeError) as error:
                reply = {"ok": False, "error": "not a JSON line: %s" % error}
            except Exception as error:  # keep the control port alive for the next command
                reply = {"ok": False, "error": "internal error: %r" % error}
            self.wfile.write((json.dumps(reply, sort_keys=True) + "\n").encode("utf-8"))
            self.wfile.flush()


class ControlServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, commands):
        self.commands = commands
        super().__init__(("127.0.0.1", port), ControlHandler)

