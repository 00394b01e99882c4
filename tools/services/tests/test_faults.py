"""Injected faults and the control port."""

import http.client
import json
import os
import socket
import tempfile
import threading
import time
import unittest

from support import Services

services = None


def setUpModule():
    global services, installer
    handle, installer = tempfile.mkstemp(prefix="pwg-installer-", suffix=".exe")
    os.write(handle, b"I" * 10000)
    os.close(handle)
    services = Services("--installer", installer)


def tearDownModule():
    services.close()
    os.remove(installer)


class FaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = services.new_device()

    def tearDown(self):
        services.ok("clear_faults")

    def owned(self):
        return services.product("/GetListOfOwnedDevices", {}, self.device)

    def test_status_for_a_number_of_times_then_normal(self):
        services.ok("fault", endpoint="/GetListOfOwnedDevices", status=500, times=2)
        replies = [self.owned() for _ in range(3)]
        self.assertEqual([r.status for r in replies], [500, 500, 200])
        self.assertEqual(replies[0].header("Content-Type"), "application/json")
        self.assertIn("statusCode", replies[0].json())
        self.assertEqual(services.ok("faults")["faults"], [])

    def test_replacing_faults_have_no_side_effects_and_others_do(self):
        services.ok("fault", endpoint="/GetUploadUrl", status=403, body="", content_type="")
        before = len(services.ok("uploads")["uploads"])
        reply = services.product("/GetUploadUrl", {"fileSize": 5}, self.device)
        self.assertEqual((reply.status, reply.body, reply.header("Content-Type")), (403, b"", None))
        self.assertEqual(len(services.ok("uploads")["uploads"]), before)

        services.ok("fault", endpoint="/GetUploadUrl", malformed=True)
        reply = services.product("/GetUploadUrl", {"fileSize": 5}, self.device)
        self.assertEqual((reply.status, reply.header("Content-Type")), (200, "application/json"))
        self.assertRaises(ValueError, reply.json)
        self.assertEqual(len(services.ok("uploads")["uploads"]), before + 1)

    def test_reply_modifiers(self):
        cases = [
            ("stale credentials", dict(stale=True), "X-QEL-Warn", "stale_credentials"),
            ("other header", dict(headers={"X-QEL-Error": "expired_credentials"}), "X-QEL-Error",
             "expired_credentials"),
            ("redirection", dict(status=302, headers={"Location": "https://127.0.0.1:1/elsewhere"}),
             "Location", "https://127.0.0.1:1/elsewhere"),
        ]
        for label, spec, header, value in cases:
            with self.subTest(label):
                services.ok("fault", endpoint="/GetListOfOwnedDevices", **spec)
                reply = self.owned()
                self.assertEqual(reply.header(header), value)
                self.assertEqual(reply.status, spec.get("status", 200))

    def request_record(self, path, fault):
        """The record of the request that took the fault. The services write it once the reply
        has gone, and requests of earlier tests (a delayed one above all) may be written after
        it, so it is looked for by its fault, not taken as the last."""
        deadline = time.monotonic() + 20
        while True:
            records = services.ok("requests", path=path)["requests"]
            mine = [r for r in records if r["fault"] == fault]
            if mine or time.monotonic() > deadline:
                self.assertEqual(len(mine), 1, "records of fault %s: %s" % (fault, records))
                return mine[0]
            time.sleep(0.02)

    def test_delay_holds_the_reply(self):
        fault = services.ok("fault", endpoint="/GetListOfOwnedDevices", delay_ms=300)["id"]
        self.assertEqual(self.owned().status, 200)
        record = self.request_record("/GetListOfOwnedDevices", fault)
        self.assertGreaterEqual(record["elapsed_ms"], 300)
        self.assertIsNotNone(record["fault"])

    def test_a_held_request_is_pending_until_answered(self):
        services.ok("fault", endpoint="/GetListOfOwnedDevices", delay_ms=1000)
        answer = threading.Thread(target=self.owned)
        answer.start()
        deadline = time.time() + 10
        while not services.ok("pending", path="/GetListOfOwnedDevices")["pending"]:
            self.assertLess(time.time(), deadline)
            time.sleep(0.02)
        self.assertEqual(services.ok("pending")["pending"],
                         [{"method": "POST", "path": "/GetListOfOwnedDevices"}])
        answer.join()
        self.assertEqual(services.ok("pending")["pending"], [])

    def test_delay_beyond_the_client_time_out(self):
        services.ok("fault", endpoint="/GetListOfOwnedDevices", delay_ms=3000)
        with self.assertRaises(socket.timeout):
            services.product("/GetListOfOwnedDevices", {}, self.device, timeout=0.3)

    def test_a_request_held_across_a_clear_of_the_records_stays_out_of_them(self):
        services.ok("fault", endpoint="/GetListOfOwnedDevices", delay_ms=600)
        answer = threading.Thread(target=self.owned)
        answer.start()
        deadline = time.time() + 10
        while not services.ok("pending", path="/GetListOfOwnedDevices")["pending"]:
            self.assertLess(time.time(), deadline)
            time.sleep(0.02)
        services.ok("clear_records")
        answer.join()
        self.assertEqual(services.ok("requests", path="/GetListOfOwnedDevices")["requests"], [])
        self.assertEqual(self.owned().status, 200)
        self.assertEqual(len(services.ok("requests", path="/GetListOfOwnedDevices")["requests"]), 1)

    def test_broken_replies(self):
        cases = [
            ("cut in the body", dict(cut=True), http.client.IncompleteRead),
            ("cut after ten bytes", dict(cut=10), http.client.IncompleteRead),
            ("connection dropped", dict(drop=True), http.client.RemoteDisconnected),
        ]
        for label, spec, error in cases:
            with self.subTest(label):
                services.ok("fault", endpoint="/GetListOfOwnedDevices", **spec)
                with self.assertRaises(error) as caught:
                    self.owned()
                if spec.get("cut") == 10:
                    self.assertEqual(len(caught.exception.partial), 10)
        self.assertEqual(self.owned().status, 200)

    def test_authentication_failure_in_each_service_form(self):
        services.ok("fault", endpoint="/MerloTodoListProxy/*", auth_failure=True)
        body = b"<request><parameters><device_lto>0</device_lto><reason>Poll</reason></parameters></request>"
        todo = services.request("POST", "/MerloTodoListProxy/getItems", body, {"Content-Type": "text/xml"},
                                device=self.device)
        self.assertEqual(todo.xml().findtext("Error/Code"), "DEVICE_MASTER_SERVICE_ERROR")
        services.ok("fault", endpoint="/Paperwing", auth_failure=True)
        product = services.product("/Paperwing", {}, self.device)
        self.assertEqual(product.status, 403)
        self.assertIn("Message", product.json())

    def test_endpoint_patterns_and_methods(self):
        services.ok("fault", endpoint="/storage/*", method="PUT", status=503)
        answer, put = services.upload(self.device, b"12345")
        self.assertEqual(put.status, 503)
        self.assertFalse([u for u in services.ok("uploads")["uploads"]
                          if u["token"] == answer["pwgToken"]][0]["received"])
        services.ok("fault", endpoint="/GetListOfOwnedDevices", method="GET", status=500)
        self.assertEqual(self.owned().status, 200)  # a POST: the fault waits

    def test_always_until_cleared(self):
        services.ok("fault", endpoint="/updates/*", times=-1, cut=True)
        for _ in range(2):
            with self.assertRaises(http.client.IncompleteRead):
                services.request("GET", "/updates/" + os.path.basename(installer))
        services.ok("clear_faults")
        self.assertEqual(services.request("GET", "/updates/" + os.path.basename(installer)).status, 200)


class ControlTest(unittest.TestCase):
    def test_refused_commands_keep_the_port_usable(self):
        cases = [
            ("unknown command", {"cmd": "explode"}),
            ("unknown fault key", {"cmd": "fault", "endpoint": "/Paperwing", "statuz": 500}),
            ("zero times", {"cmd": "fault", "endpoint": "/Paperwing", "times": 0}),
            ("bad status", {"cmd": "fault", "endpoint": "/Paperwing", "status": 99}),
            ("bad option", {"cmd": "set", "upload_expiry_ms": "soon"}),
            ("no command", {"endpoint": "/Paperwing"}),
        ]
        for label, command in cases:
            with self.subTest(label):
                reply = services.ctl(command.pop("cmd", None), **command) if "cmd" in command \
                    else self._raw(json.dumps(command).encode())
                self.assertFalse(reply["ok"])
                self.assertTrue(reply["error"])
        self.assertFalse(self._raw(b"not json")["ok"])
        self.assertTrue(services.ctl("ping")["ok"])

    def _raw(self, line):
        with socket.create_connection(("127.0.0.1", services.info["control_port"]), timeout=10) as sock:
            stream = sock.makefile("rwb")
            stream.write(line + b"\n")
            stream.flush()
            return json.loads(stream.readline())

    def test_register_device_gives_usable_credentials(self):
        reply = services.ok("register_device", email="reader@example.com")
        from support import Device
        device = Device(reply["token"], reply["private_key"], reply["serial"])
        self.assertEqual(services.product("/GetListOfOwnedDevices", {}, device).status, 200)
        self.assertEqual(reply["user_name"], "Robin Reader")


if __name__ == "__main__":
    unittest.main()
