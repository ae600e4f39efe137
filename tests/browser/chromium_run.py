"""Opens one page in headless Chromium with the network cut off, and collects what the checks read:
the DOM after parsing, the browser's log (console messages), its net log and a screenshot."""
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
from dataclasses import dataclass

CHROMIUM = "chromium"
# Chromium's own background traffic (updates, the clock check, sync) would fill the net log that
# proves the page asked for nothing; what it cannot be talked out of is told apart by initiator.
QUIET_BROWSER = [
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-default-apps",
    "--disable-extensions",
    "--disable-breakpad",
    "--disable-features=NetworkTimeServiceQuerying,Translate,OptimizationHints,MediaRouter",
    # Containers give /dev/shm 64 MiB, too little for a tall screenshot, and the launcher's own test
    # for that fails on some hosts: shared memory in the temporary folder always.
    "--disable-dev-shm-usage",
]
# Where no network namespace can be made: every request goes to a proxy on a port where nothing
# listens (behind a proxy, Chromium looks up no names itself either).
CLOSED_NETWORK = ["--proxy-server=http://127.0.0.1:9"]


class ChromiumError(RuntimeError):
    pass


@dataclass(frozen=True)
class Rendered:
    dom: str
    log: str
    net_log: str
    screenshot: bytes


def _can_unshare_network():
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    return subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0


def network_cut_by():
    """How the pages are kept offline on this machine, for the logs."""
    if _can_unshare_network():
        return "a network namespace of its own"
    return "a proxy on a closed port"


def _command(page, profile, net_log, screenshot, window_size, dark, unshare):
    command = ["unshare", "-n"] if unshare else []
    command += [CHROMIUM, "--headless"]
    if os.geteuid() == 0:
        # Chromium refuses to start as root with its sandbox on, as a renderer of root would keep
        # root's powers inside it; CI runs as root, and the pages are our own, opened offline.
        command.append("--no-sandbox")
    command += QUIET_BROWSER
    if not unshare:
        command += CLOSED_NETWORK
    command += [
        f"--user-data-dir={profile}",
        # Console messages reach the log only with logging on; --v=0 keeps it to the usual lines.
        "--enable-logging=stderr",
        "--v=0",
        f"--log-net-log={net_log}",
        "--hide-scrollbars",
        f"--window-size={window_size}",
        # The colour scheme the page is asked for (prefers-color-scheme): 0 dark, 1 light.
        f"--blink-settings=preferredColorScheme={0 if dark else 1}",
        f"--screenshot={screenshot}",
        "--dump-dom",
        pathlib.Path(page).resolve().as_uri(),
    ]
    return command


def render(page, window_size="1280,2000", dark=False, timeout=60):
    """Opens the page once, in the dark colour scheme if asked; raises ChromiumError if Chromium
    is missing, fails, or takes longer than timeout seconds (it is then killed with everything it
    started)."""
    if shutil.which(CHROMIUM) is None:
        raise ChromiumError(f"{CHROMIUM} is not installed (Debian package chromium)")
    unshare = _can_unshare_network()
    with tempfile.TemporaryDirectory(prefix="ks-browser-") as scratch:
        scratch = pathlib.Path(scratch)
        profile, net_log = scratch / "profile", scratch / "net-log.json"
        screenshot = scratch / "shot.png"
        home = scratch / "home"
        home.mkdir()
        # Its caches, crash reports, key stores and the socket that finds a running browser go to
        # the scratch folder, not the user's home or /tmp, where a killed browser would leave them.
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_CACHE_HOME=str(home / ".cache"), TMPDIR=str(scratch))
        process = subprocess.Popen(
            _command(page, profile, net_log, screenshot, window_size, dark, unshare),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env,
            start_new_session=True)
        try:
            dom, log = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise ChromiumError(f"{CHROMIUM} did not finish {page} within {timeout} s") from None
        finally:
            # Renderer or GPU processes left behind by a crash would hold the scratch folder.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        log = log.decode("utf-8", "replace")
        if process.returncode != 0:
            raise ChromiumError(
                f"{CHROMIUM} ended with status {process.returncode} on {page}:\n{log}")
        if not screenshot.exists() or not net_log.exists():
            raise ChromiumError(f"{CHROMIUM} wrote no screenshot or no net log for {page}:\n{log}")
        return Rendered(dom.decode("utf-8", "replace"), log, net_log.read_text("utf-8", "replace"),
                        screenshot.read_bytes())
