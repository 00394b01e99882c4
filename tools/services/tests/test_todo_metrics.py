"""The to-do service with its acknowledgements, the device-event service and
the update download."""

import os
import tempfile
import urllib.parse

import unittest

from support import Services

services = None
INSTALLER = os.urandom(200000)


def setUpModule():
    global services, installer_dir
    installer_dir = tempfile.mkdtemp(prefix="pwg-installer-")
    path = os.path.join(installer_dir, "PaperwingInstaller-300.exe")
    with open(path, "wb") as f:
        f.write(INSTALLER)
    services = Services("--installer", path)


def tearDownModule():
    services.close()
    for name in os.listdir(installer_dir):
        os.remove(os.path.join(installer_dir, name))
    os.rmdir(installer_dir)


FETCH = (b'<?xml version="1.0" encoding="UTF-8"?><request><parameters><software_rev>237</software_rev>'
         b"<device_lto>-300</device_lto><reason>Customer</reason></parameters></request>")


def fetch(device, body=FETCH):
    return services.request("POST", "/MerloTodoListProxy/getItems", body,
                            {"Content-Type": "text/xml", "Expect": ""}, device=device)


def acknowledge(device, item, status, failure_code=None):
    query = [("type", item.get("type")), ("action", item.get("action")), ("key", item.get("key")),
             ("complete_status", status)]
    if failure_code is not None:
        query.append(("failure_code", failure_code))
    target = "/MerloTodoListProxy/removeItems?" + "&".join(
        "%s=%s" % (name, urllib.parse.quote(value, safe="/")) for name, value in query)
    return services.request("GET", target, headers={"Expect": ""}, device=device)


def metrics_body(events):
    return (b"\nFiles: messages.0\n" + b"-" * 18 + b"\nNELB/1.0 1\n\nContent-Length: %d\n"
            b"Content-Name: Content\nContent-Encoding: text\n\n" % len(events)) + events


class TodoTest(unittest.TestCase):
    def test_items_are_listed_and_leave_the_list_when_acknowledged(self):
        # A device of an account of its own, so no other test's items show.
        services.ok("add_account", email="todo@example.com", password="pw", name="Tom Do")
        device = services.new_device(email="todo@example.com", password="pw")
        update = services.ok("add_update", email="todo@example.com", version=300, forced=True,
                             description="Improved sending & more", file=os.path.join(
                                 installer_dir, "PaperwingInstaller-300.exe"))
        upload = services.ok("add_metrics_upload", email="todo@example.com", priority=0)
        services.ok("add_todo", email="todo@example.com", device="SOMEONEELSE",
                    item={"action": "SND", "type": "PSNL", "key": "elsewhere"})

        reply = fetch(device)
        self.assertEqual((reply.status, reply.header("Content-Type")), (200, "text/xml"))
        root = reply.xml()
        self.assertTrue(root.findtext("next_pull_time"))
        items = root.findall("items/item")
        self.assertEqual([i.get("key") for i in items], [update["item"]["key"], upload["item"]["key"]])
        first = items[0]
        self.assertEqual((first.get("action"), first.get("type"), first.get("priority")), ("GET", "WIRL", "1"))
        self.assertEqual(first.get("url"), update["url"])
        self.assertEqual(first.findtext("title"), "version->300#forced->1#Improved sending & more")
        self.assertEqual(items[1].get("key"), "PaperwingApp:SYSLOG:UPLOAD")
        # Nothing between the elements: a text child would read as the title.
        self.assertNotIn(b"> <", reply.body)
        pull = services.ok("requests", path="/MerloTodoListProxy/getItems")["requests"][-1]["notes"]
        self.assertEqual((pull["device_lto"], pull["reason"], pull["software_rev"]), (-300, "Customer", "237"))

        done = acknowledge(device, first.attrib, "FAILED", "")
        self.assertEqual(done.xml().findtext("status"), "SUCCESS")
        ack = services.ok("acks")["acks"][-1]
        self.assertEqual((ack["item"], ack["complete_status"], ack["failure_code"]),
                         (update["item"]["id"], "FAILED", ""))
        self.assertEqual([i.get("key") for i in fetch(device).xml().findall("items/item")],
                         [upload["item"]["key"]])
        # Another device of the account still sees the item.
        other = services.new_device(email="todo@example.com", password="pw")
        self.assertEqual(len(fetch(other).xml().findall("items/item")), 2)

        again = acknowledge(device, first.attrib, "COMPLETED")
        self.assertEqual(again.xml().tag, "error")
        self.assertIsNone(services.ok("acks")["acks"][-1]["item"])

    def test_item_flags_go_out_in_protocol_form(self):
        services.ok("add_account", email="flags@example.com", password="pw")
        device = services.new_device(email="flags@example.com", password="pw")
        services.ok("add_todo", email="flags@example.com",
                    item={"action": "SND", "type": "PSNL", "key": "k", "value": "v",
                          "is_incremental": True, "is_multimedia_enabled": True, "anonymous": True,
                          "full": False})
        item = fetch(device).xml().find("items/item")
        self.assertEqual(item.get("is_incremental"), "true")
        self.assertEqual([(c.tag, c.text) for c in item],
                         [("value", "v"), ("is_multimedia_enabled", "true"), ("anonymous", "1"),
                          ("full", "0")])

    def test_malformed_requests(self):
        device = services.new_device()
        bodies = [
            b"<request><parameters><device_lto>1441</device_lto><reason>Poll</reason></parameters></request>",
            b"<request><parameters><device_lto>0</device_lto><reason>poll</reason></parameters></request>",
            b"<request><parameters><device_lto>0</device_lto>",
        ]
        for body in bodies:
            with self.subTest(body=body):
                self.assertEqual(fetch(device, body).status, 400)
        reply = acknowledge(device, {"type": "WIRL", "action": "GET", "key": "k"}, "DONE")
        self.assertEqual(reply.status, 400)


class MetricsTest(unittest.TestCase):
    def test_upload_is_recorded_with_its_events_and_key(self):
        device = services.new_device()
        events = (b"240501:120000 PaperwingApp: I Application:AppStarted:NumDocuments=2,Build237=1:\n"
                  b"240501:120001 PaperwingApp: E Webservice:PWGPaperwingError:NetworkError=99:\n"
                  b"240501:120002 PaperwingApp: W Application:AbnormalExit::\n")
        reply = services.request("POST", "/DeviceEventProxy/MessageLogServlet?key=PaperwingApp%3ASYSLOG%3AUPLOAD",
                                 metrics_body(events),
                                 {"Content-Type": "LumoraDeviceLogs-1.0", "expect": "",
                                  "X-DeviceFirmwareVersion": "1.0.1.237"}, device=device)
        self.assertEqual(reply.status, 200)
        record = services.ok("metrics")["metrics"][-1]
        self.assertEqual((record["device"], record["key"], record["firmware_version"]),
                         (device.serial, "PaperwingApp:SYSLOG:UPLOAD", "1.0.1.237"))
        self.assertEqual([(e["level"], e["component"], e["name"], e["data"]) for e in record["events"]],
                         [("I", "Application", "AppStarted", [["NumDocuments", "2"], ["Build237", "1"]]),
                          ("E", "Webservice", "PWGPaperwingError", [["NetworkError", "99"]]),
                          ("W", "Application", "AbnormalExit", [])])
        with open(os.path.join(services.dir, "metrics", record["body"]), "rb") as f:
            self.assertEqual(f.read(), metrics_body(events))

    def test_an_upload_without_events_is_taken(self):
        reply = services.request("POST", "/DeviceEventProxy/MessageLogServlet", metrics_body(b""),
                                 {"Content-Type": "LumoraDeviceLogs-1.0"}, device=services.new_device())
        self.assertEqual(reply.status, 200)
        self.assertEqual(services.ok("metrics")["metrics"][-1]["events"], [])

    def test_malformed_bodies_are_refused(self):
        device = services.new_device()
        line = b"240501:120000 PaperwingApp: I Application:AppStarted::\n"
        cases = [
            ("length off by one", metrics_body(line)[:-1]),
            ("no header block", line),
            ("level letter outside the set", metrics_body(line.replace(b": I ", b": X "))),
            ("missing trailing field", metrics_body(b"240501:120000 PaperwingApp: I Application:AppStarted\n")),
        ]
        for label, body in cases:
            with self.subTest(label):
                reply = services.request("POST", "/DeviceEventProxy/MessageLogServlet", body,
                                         {"Content-Type": "LumoraDeviceLogs-1.0"}, device=device)
                self.assertEqual(reply.status, 400)
        unsigned = services.request("POST", "/DeviceEventProxy/MessageLogServlet", metrics_body(line),
                                    {"Content-Type": "LumoraDeviceLogs-1.0"})
        self.assertEqual(unsigned.xml().findtext("Error/Code"), "DEVICE_MASTER_SERVICE_ERROR")


class UpdateDownloadTest(unittest.TestCase):
    def test_installer_download_and_redirect(self):
        reply = services.request("GET", "/updates/PaperwingInstaller-300.exe")
        self.assertEqual((reply.status, reply.header("Content-Type")), (200, "application/octet-stream"))
        self.assertEqual(reply.body, INSTALLER)
        redirect = services.request("GET", "/updates/redirect/PaperwingInstaller-300.exe")
        self.assertEqual(redirect.status, 302)
        self.assertEqual(redirect.header("Location"), services.base_url + "/updates/PaperwingInstaller-300.exe")
        self.assertEqual(services.request("GET", "/updates/none.exe").status, 404)


if __name__ == "__main__":
    unittest.main()
