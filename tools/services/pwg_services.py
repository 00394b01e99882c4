#!/usr/bin/env python3
"""Local stand-in of the maker's web services (product, registration, to-do,
device-event, storage and update download) over HTTPS on 127.0.0.1.

    pwg_services.py --state-dir DIR [--port-file FILE] [options]   serve
    pwg_services.py ctl --state-dir DIR '{"cmd": "ping"}' ...      control

See README.md beside this file for the options and the control commands.
"""

import argparse
import json
import os
import signal
import socket
import sys
import threading

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from standin import certs, control, server, state as state_module  # noqa: E402


def _write_atomic(path, text):
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def serve_arguments(argv):
    p = argparse.ArgumentParser(prog="pwg_services.py", description=__doc__.split("\n\n")[0])
    p.add_argument("--state-dir", required=True, help="folder for keys, certificates and records")
    p.add_argument("--port-file", help="file that receives the HTTPS port once the services are ready")
    p.add_argument("--control-port-file", help="file that receives the control port")
    p.add_argument("--port", type=int, default=0, help="HTTPS port (default: one the system picks)")
    p.add_argument("--control-port", type=int, default=0, help="control port (default: picked)")
    p.add_argument("--cert-mode", choices=certs.CERT_MODES, default="valid")
    p.add_argument("--key-dir", help="folder of the TLS keys, kept across runs (default: STATE/keys)")
    p.add_argument("--account", action="append", default=[], metavar="EMAIL:PASSWORD",
                   help="an extra account with the default reading devices (repeatable)")
    p.add_argument("--no-default-accounts", action="store_true")
    p.add_argument("--device-key-bits", type=int, default=2048,
                   help="size of the RSA keys handed to registered devices")
    p.add_argument("--upload-expiry-ms", type=int, default=300000,
                   help="lifetime of an upload address, also the expiryTime answered")
    p.add_argument("--max-skew", type=float, default=300.0,
                   help="seconds a signature time stamp may differ from the clock")
    p.add_argument("--installer", action="append", default=[], metavar="FILE",
                   help="a file served at /updates/<its name> (repeatable)")
    p.add_argument("--strict-json", action="store_true",
                   help="refuse product-service bodies not in compact sorted form")
    p.add_argument("--revoke-superseded-credentials", action="store_true",
                   help="a credentials refresh invalidates the earlier token at once")
    p.add_argument("--watch-stdin", action="store_true",
                   help="stop when standard input reaches its end (the parent went away)")
    p.add_argument("--log", help="log file (default: STATE/services.log)")
    args = p.parse_args(argv)
    if args.device_key_bits < 1024:
        p.error("--device-key-bits must be at least 1024")
    return args


def serve(argv):
    args = serve_arguments(argv)
    state_dir = os.path.abspath(args.state_dir)
    os.makedirs(state_dir, exist_ok=True)
    log_path = args.log or os.path.join(state_dir, "services.log")
    log_lock = threading.Lock()
    log_file = open(log_path, "a", encoding="utf-8")

    def log(text):
        with log_lock:
            log_file.write(state_module.utc_text() + " " + text + "\n")
            log_file.flush()

    cert_paths = certs.make_certificates(state_dir, args.key_dir or os.path.join(state_dir, "keys"),
                                         args.cert_mode)
    accounts = [] if args.no_default_accounts else state_module.default_accounts()
    try:
        accounts += [state_module.account_from_argument(a) for a in args.account]
    except ValueError as error:
        sys.exit("pwg_services.py: %s" % error)

    options = {"upload_expiry_ms": args.upload_expiry_ms, "max_skew_s": args.max_skew,
               "device_key_bits": args.device_key_bits, "strict_json": args.strict_json,
               "revoke_superseded_credentials": args.revoke_superseded_credentials}
    ctx = server.Context(None, None, options, log)
    https = server.HTTPSServer(args.port, ctx, cert_paths)
    https_port = https.server_address[1]
    ctx.base_url = "https://127.0.0.1:%d" % https_port
    ctx.state = state_module.State(state_dir, accounts, ctx.base_url, options)
    for path in args.installer:
        ctx.state.add_installer(path)

    stopped = threading.Event()

    def stop():
        if stopped.is_set():
            return
        stopped.set()
        ctx.stopping.set()
        https.shutdown()
        control_server.shutdown()

    info = {"https_port": https_port, "base_url": ctx.base_url, "cert_mode": args.cert_mode,
            "state_dir": state_dir, "pid": os.getpid()}
    info.update(cert_paths)
    commands = control.Commands(ctx, info, stop)
    control_server = control.ControlServer(args.control_port, commands)
    info["control_port"] = control_server.server_address[1]

    threads = [threading.Thread(target=https.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True),
               threading.Thread(target=control_server.serve_forever, kwargs={"poll_interval": 0.2},
                                daemon=True)]
    for thread in threads:
        thread.start()

    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=stop, daemon=True).start())
    signal.signal(signal.SIGINT, lambda *_: threading.Thread(target=stop, daemon=True).start())
    if args.watch_stdin:
        def watch():
            while sys.stdin.buffer.read(4096):
                pass
            stop()
        threading.Thread(target=watch, daemon=True).start()

    # The port file comes last: once it exists, both ports answer.
    _write_atomic(os.path.join(state_dir, "services.json"), json.dumps(info, indent=1, sort_keys=True) + "\n")
    _write_atomic(os.path.join(state_dir, "control.port"), "%d\n" % info["control_port"])
    if args.control_port_file:
        _write_atomic(args.control_port_file, "%d\n" % info["control_port"])
    if args.port_file:
        _write_atomic(args.port_file, "%d\n" % https_port)
    log("ready on %s, control port %d, certificate mode %s" % (ctx.base_url, info["control_port"],
                                                               args.cert_mode))
    print("pwg_services ready https_port=%d control_port=%d" % (https_port, info["control_port"]),
          flush=True)

    while not stopped.wait(0.5):
        pass
    for thread in threads:
        thread.join(5)
    https.server_close()
    control_server.server_close()
    log("stopped")
    log_file.close()
    return 0


def ctl(argv):
    p = argparse.ArgumentParser(prog="pwg_services.py ctl",
                                description="send control commands, print the replies")
    p.add_argument("--state-dir", help="state folder of a running instance (reads control.port)")
    p.add_argument("--control-port", type=int)
    p.add_argument("commands", nargs="+", help="one JSON object per argument")
    args = p.parse_args(argv)
    port = args.control_port
    if port is None:
        if not args.state_dir:
            p.error("give --state-dir or --control-port")
        with open(os.path.join(args.state_dir, "control.port"), encoding="utf-8") as f:
            port = int(f.read().strip())
    failed = False
    with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
        stream = sock.makefile("rwb")
        for text in args.commands:
            stream.write(text.encode("utf-8").replace(b"\n", b" ") + b"\n")
            stream.flush()
            reply = stream.readline().decode("utf-8")
            print(reply, end="")
            failed = failed or not json.loads(reply).get("ok")
    return 1 if failed else 0


def main(argv):
    if argv and argv[0] == "ctl":
        return ctl(argv[1:])
    return serve(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
