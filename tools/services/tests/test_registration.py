"""Registration, the signature check of signed requests, the credentials
refresh and deregistration."""

import unittest

from cryptography.hazmat.primitives import serialization

import support
from support import Device, Services

services = None


def pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption()).decode()


def setUpModule():
    global services
    services = Services()


def tearDownModule():
    services.close()


class RegistrationTest(unittest.TestCase):
    def test_registration_answers_token_key_and_names(self):
        serial, reply = services.register()
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "text/xml")
        root = reply.xml()
        self.assertEqual(root.tag, "response")
        self.assertEqual(root.findtext("name"), "Robin Reader")
        self.assertTrue(root.findtext("user_device_name").startswith("Robin's Paperwing"))
        self.assertTrue(root.findtext("qel_token"))
        key = serialization.load_pem_private_key(root.findtext("device_private_key").encode(), None)
        self.assertEqual(key.key_size, 1024)
        # Each device gets a key of its own.
        other = services.new_device()
        self.assertNotEqual(other.key.private_numbers().d, key.private_numbers().d)
        devices = services.ok("devices")["devices"]
        self.assertIn(serial, [d["serial"] for d in devices])
        self.assertEqual([d["software_version"] for d in devices if d["serial"] == serial], ["237"])

    def test_refusals_are_the_registration_error_documents(self):
        taken, _ = services.register()
        services.register(name="Kitchen")
        cases = [
            ("unknown customer", dict(email="nobody@example.com"), "customer_not_found"),
            ("wrong password", dict(password="wrong"), "customer_not_found"),
            ("registered serial", dict(serial=taken), "device_already_registered"),
            ("duplicate name", dict(name="Kitchen"), "duplicate_account_name"),
            ("name of a reading device", dict(name="Zeta Reader"), "duplicate_account_name"),
        ]
        for label, arguments, code in cases:
            with self.subTest(label):
                _, reply = services.register(**arguments)
                self.assertEqual(reply.status, 200)
                root = reply.xml()
                self.assertEqual(root.tag, "error")
                self.assertEqual([child.tag for child in root], [code])

    def test_malformed_registration_is_a_bad_request(self):
        cases = [
            ("not XML", b"<request><parameters>"),
            ("no serial number", b"<request><parameters><deviceType>T1</deviceType>"
                                 b"<email>reader@example.com</email><password>p</password>"
                                 b"</parameters></request>"),
            ("serial number with a blank", b"<request><parameters><deviceType>T1</deviceType>"
                                           b"<deviceSerialNumber>A B</deviceSerialNumber>"
                                           b"<email>reader@example.com</email><password>p</password>"
                                           b"</parameters></request>"),
        ]
        for label, body in cases:
            with self.subTest(label):
                reply = services.request("POST", "/VrdsProxy/registerDevice", body,
                                         {"Content-Type": "text/xml"})
                self.assertEqual(reply.status, 400)


class SignatureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = services.new_device()

    def owned(self, **kwargs):
        return services.product("/GetListOfOwnedDevices", {}, self.device, **kwargs)

    def test_legacy_and_normal_signatures_verify(self):
        for legacy in (True, False):
            with self.subTest(legacy=legacy):
                self.assertEqual(self.owned(legacy=legacy).status, 200)
        modes = [r["auth"]["mode"] for r in services.ok("requests", path="/GetListOfOwnedDevices")["requests"]
                 if r["auth"]["ok"]]
        self.assertIn("legacy", modes)
        self.assertIn("normal", modes)

    def test_signature_covers_the_request_as_sent(self):
        body = support.compact({"ClientInfo": support.CLIENT_INFO})
        headers = {"Accept": "application/json", "Content-Type": "application/json"}
        signed = self.device.headers("POST", "/GetListOfOwnedDevices", body)
        stranger = services.new_device()
        cases = [
            ("other body", "/GetListOfOwnedDevices", body.replace(b"Linux", b"Linus"), signed),
            ("other target", "/GetListOfOwnedDevices?x=1", body, signed),
            ("other verb text", "/GetListOfOwnedDevices", body,
             self.device.headers("PUT", "/GetListOfOwnedDevices", body)),
            ("signed by another key", "/GetListOfOwnedDevices", body,
             dict(signed, **{"X-QEL-Authentication-Token": stranger.token})),
            ("old time stamp", "/GetListOfOwnedDevices", body,
             self.device.headers("POST", "/GetListOfOwnedDevices", body, support.timestamp(-3600))),
            ("future time stamp", "/GetListOfOwnedDevices", body,
             self.device.headers("POST", "/GetListOfOwnedDevices", body, support.timestamp(3600))),
            ("unknown token", "/GetListOfOwnedDevices", body,
             self.device.headers("POST", "/GetListOfOwnedDevices", body, token="PWGDTnotatoken")),
            ("no signature", "/GetListOfOwnedDevices", body, {}),
        ]
        for label, target, sent_body, signature in cases:
            with self.subTest(label):
                reply = services.request("POST", target, sent_body, dict(headers, **signature))
                self.assertEqual(reply.status, 403)
                self.assertEqual(reply.header("Content-Type"), "application/json")
                self.assertIsInstance(reply.json()["Message"], str)

    def test_percent_encoded_query_is_signed_verbatim(self):
        target = "/MerloTodoListProxy/removeItems?type=PSNL&action=SND&key=a%26b%20c&complete_status=COMPLETED"
        reply = services.request("GET", target, device=self.device)
        self.assertEqual(reply.status, 200)  # verified; the item itself is unknown
        self.assertEqual(reply.xml().findtext("code"), "ITEM_NOT_FOUND")
        self.assertEqual(services.ok("acks")["acks"][-1]["key"], "a&b c")

    def test_device_services_answer_the_authentication_failure_documents(self):
        # The right token signed with the wrong key.
        intruder = Device(self.device.token, pem(services.new_device().key))
        registration = services.request("GET", "/VrdsProxy/getDeviceCredentials", device=intruder)
        self.assertEqual(registration.status, 500)
        self.assertEqual(registration.header("Content-Type"), "text/xml")
        root = registration.xml()
        self.assertEqual((root.tag, [c.tag for c in root]), ("error", ["message"]))
        self.assertIsNone(registration.header("X-QEL-Error"))

        body = (b"<request><parameters><device_lto>0</device_lto><reason>Poll</reason>"
                b"</parameters></request>")
        todo = services.request("POST", "/MerloTodoListProxy/getItems", body,
                                {"Content-Type": "text/xml"}, device=intruder)
        self.assertEqual(todo.status, 200)
        self.assertEqual(todo.xml().findtext("Error/Code"), "DEVICE_MASTER_SERVICE_ERROR")

        unknown = Device("PWGDTunknown", pem(intruder.key))
        reply = services.request("GET", "/VrdsProxy/getDeviceCredentials", device=unknown)
        self.assertEqual(reply.header("X-QEL-Error"), "invalid_credentials")


class CredentialsLifecycleTest(unittest.TestCase):
    def test_refresh_issues_new_credentials_and_keeps_the_old_ones_until_revoked(self):
        device = services.new_device()
        reply = services.request("GET", "/VrdsProxy/getDeviceCredentials?reason=stale", device=device)
        self.assertEqual(reply.status, 200)
        root = reply.xml()
        fresh = Device(root.findtext("qel_token"), root.findtext("device_private_key"), device.serial)
        self.assertNotEqual(fresh.token, device.token)
        self.assertEqual(root.findtext("name"), "Robin Reader")
        self.assertEqual(services.product("/GetListOfOwnedDevices", {}, fresh).status, 200)
        self.assertEqual(services.product("/GetListOfOwnedDevices", {}, device).status, 200)
        last = services.ok("requests", path="/GetListOfOwnedDevices")["requests"][-1]
        self.assertEqual(last["auth"]["credential"], "superseded")

        services.ok("set", revoke_superseded_credentials=True)
        try:
            reply = services.request("GET", "/VrdsProxy/getDeviceCredentials", device=fresh)
            newest = Device(reply.xml().findtext("qel_token"), reply.xml().findtext("device_private_key"))
            self.assertEqual(services.product("/GetListOfOwnedDevices", {}, fresh).status, 403)
            self.assertEqual(services.product("/GetListOfOwnedDevices", {}, newest).status, 200)
        finally:
            services.ok("set", revoke_superseded_credentials=False)

    def test_deregistration_invalidates_the_device(self):
        device = services.new_device()
        self.assertEqual(services.request("GET", "/VrdsProxy/disownMerlo", device=device).status, 400)
        reply = services.request("GET", "/VrdsProxy/disownMerlo?contentDeleted=false", device=device)
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.xml().findtext("status"), "SUCCESS")
        self.assertEqual(services.product("/GetListOfOwnedDevices", {}, device).status, 403)
        again = services.request("GET", "/VrdsProxy/disownMerlo?contentDeleted=false", device=device)
        self.assertEqual(again.status, 500)
        # The serial number may register again afterwards.
        _, reply = services.register(serial=device.serial)
        self.assertEqual(reply.xml().tag, "response")


if __name__ == "__main__":
    unittest.main()
