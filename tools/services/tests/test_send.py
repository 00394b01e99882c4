"""The product service and storage: owned devices, upload address, upload and
delivery, with the checks on each."""

import hashlib
import json
import os
import threading
import time
import zlib

import unittest

import support
from support import Services

services = None
ZETA, ALPHA, TRAVEL = "PWRD0000000000000001", "PWRD0000000000000002", "PWRD0000000000000003"


def setUpModule():
    global services
    services = Services()


def tearDownModule():
    services.close()


def metadata(data, **overrides):
    values = {"author": "A. Writer", "crc32": zlib.crc32(data), "inputFormat": "pdf",
              "title": "Notes"}
    values.update(overrides)
    return values


class OwnedDevicesTest(unittest.TestCase):
    def test_account_devices_with_their_capabilities(self):
        reply = services.product("/GetListOfOwnedDevices", {}, services.new_device())
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        answer = reply.json()
        self.assertEqual(sorted(answer), ["ownedDevices", "statusCode"])
        self.assertEqual(answer["statusCode"], 0)
        by_serial = {d["deviceSerialNumber"]: d for d in answer["ownedDevices"]}
        self.assertEqual(by_serial[ALPHA]["deviceName"], "alpha reader")
        self.assertEqual(by_serial[ALPHA]["deviceCapabilities"],
                         {"PDF_CONTENT_ENABLED": False, "WAN_ENABLED": False, "WIFI_CAPABLE": True})
        self.assertEqual(by_serial[TRAVEL]["deviceCapabilities"],
                         {"PDF_CONTENT_ENABLED": True, "WAN_ENABLED": True, "WIFI_CAPABLE": False})

    def test_account_without_devices_answers_102(self):
        device = services.new_device(email="nodevices@example.com")
        answer = services.product("/GetListOfOwnedDevices", {}, device).json()
        self.assertEqual(answer, {"ownedDevices": [], "statusCode": 102})

    def test_request_form_is_checked(self):
        device = services.new_device()
        body = support.compact({"ClientInfo": support.CLIENT_INFO})
        json_headers = {"Accept": "application/json", "Content-Type": "application/json"}
        cases = [
            ("extra member", support.compact({"ClientInfo": support.CLIENT_INFO, "x": 1}), json_headers, 400),
            ("ClientInfo short of a member",
             support.compact({"ClientInfo": {"appName": "a", "appVersion": "b", "os": "c"}}), json_headers, 400),
            ("not JSON", b"{\"ClientInfo\":", json_headers, 400),
            ("content type with a parameter", body,
             dict(json_headers, **{"Content-Type": "application/json; charset=utf-8"}), 415),
            ("no Accept", body, {"Content-Type": "application/json"}, 406),
        ]
        for label, sent, headers, status in cases:
            with self.subTest(label):
                reply = services.request("POST", "/GetListOfOwnedDevices", sent, headers, device=device)
                self.assertEqual(reply.status, status)
                self.assertEqual(reply.json()["statusCode"], 1)

    def test_body_form_is_recorded_and_enforced_when_strict(self):
        device = services.new_device()
        loose = json.dumps({"ClientInfo": support.CLIENT_INFO}).encode()  # blanks, no line feed
        headers = {"Accept": "application/json", "Content-Type": "application/json"}
        self.assertEqual(services.request("POST", "/GetListOfOwnedDevices", loose, headers,
                                          device=device).status, 200)
        self.assertFalse(services.ok("requests", path="/GetListOfOwnedDevices")["requests"][-1]
                         ["notes"]["canonical_body"])
        services.ok("set", strict_json=True)
        try:
            self.assertEqual(services.request("POST", "/GetListOfOwnedDevices", loose, headers,
                                              device=device).status, 400)
            self.assertEqual(services.product("/GetListOfOwnedDevices", {}, device).status, 200)
        finally:
            services.ok("set", strict_json=False)


class SendTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = services.new_device()

    def deliver(self, token, data, devices=None, archive=False, output="PDF", mechanism="WIFI", **meta):
        members = {"DocumentMetadata": metadata(data, **meta), "archive": archive,
                   "deliveryMechanism": mechanism, "outputFormat": output, "pwgToken": token}
        if devices is not None:
            members["targetDevices"] = devices
        return services.product("/Paperwing", members, self.device)

    def test_upload_and_delivery_record_one_entry_per_device(self):
        data = os.urandom(3000) + b"\x00\n"
        answer, put = services.upload(self.device, data)
        self.assertEqual(answer["statusCode"], 0)
        self.assertEqual(answer["expiryTime"], 300000)
        self.assertTrue(answer["uploadUrl"].startswith(services.base_url + "/storage/"))
        self.assertEqual(put.status, 200)
        title = "Caf\u00e9 \U0001F600 notes"
        reply = self.deliver(answer["pwgToken"], data, [ZETA, TRAVEL], mechanism="WAN", title=title,
                             inputFormat="PDF")
        self.assertEqual((reply.status, reply.json()), (200, {"statusCode": 0}))

        entries = [d for d in services.ok("deliveries")["deliveries"] if d["pwgToken"] == answer["pwgToken"]]
        self.assertEqual([e["device"] for e in entries], [ZETA, TRAVEL])
        for entry in entries:
            self.assertEqual(entry["title"], title)
            self.assertEqual(entry["inputFormat"], "PDF")
            self.assertEqual(entry["sender"], self.device.serial)
            with open(os.path.join(services.dir, "deliveries", entry["data"]), "rb") as f:
                self.assertEqual(f.read(), data)
            with open(os.path.join(services.dir, "deliveries", entry["data"][:-5] + ".json")) as f:
                self.assertEqual(json.load(f)["sha256"], hashlib.sha256(data).hexdigest())

    def test_archive_only_delivery(self):
        data = b"archived text"
        answer, _ = services.upload(self.device, data)
        reply = self.deliver(answer["pwgToken"], data, None, archive=True, output="VELA",
                             inputFormat="txt")
        self.assertEqual(reply.status, 200)
        entry = services.ok("deliveries")["deliveries"][-1]
        self.assertEqual((entry["device"], entry["archive"], entry["outputFormat"]), (None, True, "VELA"))

    def test_a_delivery_held_across_a_clear_of_the_records_stays_out_of_them(self):
        data = b"held text"
        answer, _ = services.upload(self.device, data)
        services.ok("fault", endpoint="/Paperwing", delay_ms=600)
        replies = []
        sender = threading.Thread(target=lambda: replies.append(
            self.deliver(answer["pwgToken"], data, None, archive=True, inputFormat="txt")))
        sender.start()
        deadline = time.time() + 10
        while not services.ok("pending", path="/Paperwing")["pending"]:
            self.assertLess(time.time(), deadline)
            time.sleep(0.02)
        services.ok("clear_records")
        sender.join()
        self.assertEqual(replies[0].status, 200)
        self.assertEqual(services.ok("deliveries")["deliveries"], [])
        answer, _ = services.upload(self.device, data)
        reply = self.deliver(answer["pwgToken"], data, None, archive=True, inputFormat="txt")
        self.assertEqual(reply.status, 200)
        self.assertEqual(len(services.ok("deliveries")["deliveries"]), 1)

    def test_a_second_put_replaces_the_bytes(self):
        first, second = b"a" * 100, b"b" * 100
        answer, _ = services.upload(self.device, first)
        services.request("PUT", answer["uploadUrl"][len(services.base_url):], second)
        self.assertEqual(self.deliver(answer["pwgToken"], second, [ZETA]).status, 200)
        self.assertEqual(self.deliver(answer["pwgToken"], first, [ZETA]).json()["statusCode"], 4)

    def test_delivery_refusals(self):
        data = b"%PDF-1.4 small"
        uploaded, _ = services.upload(self.device, data)
        token = uploaded["pwgToken"]
        not_uploaded = services.product("/GetUploadUrl", {"fileSize": 10}, self.device).json()["pwgToken"]
        stranger = services.new_device(email="nodevices@example.com")
        foreign = services.product("/GetUploadUrl", {"fileSize": 10}, stranger).json()["pwgToken"]
        cases = [
            ("CRC-32 of other bytes", dict(token=token, data=b"other", devices=[ZETA]), 4),
            ("nothing uploaded", dict(token=not_uploaded, data=data, devices=[ZETA]), 3),
            ("unknown token", dict(token="PWGUTnone", data=data, devices=[ZETA]), 2),
            ("token of another account", dict(token=foreign, data=data, devices=[ZETA]), 2),
            ("device of no account", dict(token=token, data=data, devices=["NOSUCHDEVICE"]), 5),
            ("PDF to a device without PDF", dict(token=token, data=data, devices=[ALPHA]), 6),
            ("Wi-Fi to a cellular-only device", dict(token=token, data=data, devices=[TRAVEL]), 6),
            ("cellular to a Wi-Fi-only device",
             dict(token=token, data=data, devices=[ALPHA], output="VELA", mechanism="WAN"), 6),
            ("no device, no archive", dict(token=token, data=data, devices=None), 1),
            ("empty device list", dict(token=token, data=data, devices=[]), 1),
            ("output format in lower case", dict(token=token, data=data, devices=[ZETA], output="pdf"), 1),
            ("unknown mechanism", dict(token=token, data=data, devices=[ZETA], mechanism="USB"), 1),
            ("unknown input format", dict(token=token, data=data, devices=[ZETA], inputFormat="exe"), 1),
            ("title of 201 characters", dict(token=token, data=data, devices=[ZETA], title="t" * 201), 1),
        ]
        before = len(services.ok("deliveries")["deliveries"])
        for label, arguments, code in cases:
            with self.subTest(label):
                reply = self.deliver(arguments.pop("token"), arguments.pop("data"), **arguments)
                self.assertEqual(reply.status, 400)
                self.assertEqual(reply.json()["statusCode"], code)
        self.assertEqual(len(services.ok("deliveries")["deliveries"]), before)
        # Two hundred characters, counted as the client counts them (UTF-16).
        self.assertEqual(self.deliver(token, data, [ZETA], title="\U0001F600" * 100).status, 200)

    def test_upload_address_refusals(self):
        for size, code in ((0, 7), (52428801, 7), ("10", 1), (True, 1)):
            with self.subTest(size=size):
                reply = services.product("/GetUploadUrl", {"fileSize": size}, self.device)
                self.assertEqual((reply.status, reply.json()["statusCode"]), (400, code))
        self.assertEqual(services.product("/GetUploadUrl", {"fileSize": 52428800}, self.device)
                         .json()["statusCode"], 0)

    def test_storage_refusals(self):
        answer = services.product("/GetUploadUrl", {"fileSize": 4}, self.device).json()
        target = answer["uploadUrl"][len(services.base_url):]
        slot = target.split("?")[0]
        cases = [
            ("wrong size", target, b"12345", 400),
            ("wrong signature", slot + "?sig=0000", b"1234", 403),
            ("no signature", slot, b"1234", 403),
            ("unknown slot", "/storage/none?sig=0", b"1234", 404),
        ]
        for label, where, body, status in cases:
            with self.subTest(label):
                self.assertEqual(services.request("PUT", where, body).status, status)
        self.assertEqual(services.request("POST", target, b"1234").status, 405)

        services.ok("set", upload_expiry_ms=1)
        try:
            expiring = services.product("/GetUploadUrl", {"fileSize": 4}, self.device).json()
            self.assertEqual(expiring["expiryTime"], 1)
            time.sleep(0.05)
            late = services.request("PUT", expiring["uploadUrl"][len(services.base_url):], b"1234")
            self.assertEqual(late.status, 403)
        finally:
            services.ok("set", upload_expiry_ms=300000)


if __name__ == "__main__":
    unittest.main()
