#!/usr/bin/env python3
"""Opens an HTML page in headless Chromium and checks that it renders without console messages or
Content-Security-Policy violations, runs no script, asks the network for nothing, shows something
on its screenshot, and holds each injected text as text without the elements it would have made.

Usage: check_page.py [--text TEXT]... [--require-csp] [--screenshot OUT.png]
                     [--dark-screenshot OUT.png] [--window-size W,H] [--timeout SECONDS] PAGE.html
Exit status: 0 when every check passes, 1 when one fails (each failure is printed), 2 when the
page could not be checked (no Chromium, Chromium failed or hung)."""
import argparse
import sys
from dataclasses import dataclass

import chromium_run
import console_messages
import dom_checks
import net_requests
import png_pixels

# The names of the checks, as printed and as the fixture table expects them.
CONSOLE, CSP, CSP_MISSING, SCRIPT = "console", "csp", "csp-missing", "script"
INJECTED_TEXT, INJECTED_ELEMENT = "injected-text", "injected-element"
BLANK, NETWORK = "blank", "network"
DOM, DARK_SCHEME = "dom", "dark-scheme"
# What the report promises to the browser: nothing loads from anywhere unless said otherwise.
REQUIRED_POLICY = "default-src 'none'"


@dataclass(frozen=True)
class Failure:
    check: str
    detail: str


def console_failures(log):
    return [Failure(CSP if message.is_csp_violation else CONSOLE,
                    f"{message.text} ({message.source})")
            for message in console_messages.console_messages(log) if not message.is_from_browser]


def dom_failures(dom, texts, require_csp):
    failures = [Failure(SCRIPT, finding) for finding in dom_checks.script_findings(dom)]
    for text in texts:
        if not dom_checks.holds_text(dom, text):
            failures.append(Failure(INJECTED_TEXT, f"no text node holds {text!r}"))
        for element in dom_checks.created_elements(dom, text):
            failures.append(Failure(INJECTED_ELEMENT,
                                    f"{text!r} made <{element.tag}> {element.attributes}"))
    if require_csp:
        policy = dom_checks.csp_meta(dom)
        if policy is None:
            failures.append(Failure(CSP_MISSING, "no Content-Security-Policy meta element"))
        elif REQUIRED_POLICY not in policy:
            failures.append(Failure(CSP_MISSING,
                                    f"the policy {policy!r} lacks {REQUIRED_POLICY!r}"))
    return failures


def network_failures(net_log):
    page, _ = net_requests.requests(net_log)
    return [Failure(NETWORK, f"the page asked for {request.kind} {request.target}")
            for request in page]


def screenshot_failures(image, scheme=""):
    reason = png_pixels.blank_reason(image)
    return [] if reason is None else [Failure(BLANK, scheme + reason)]


def _write(path, data):
    if path is not None:
        with open(path, "wb") as out:
            out.write(data)


def dark_failures(page, light_image, dark_screenshot, window_size, timeout):
    """Opens the page again in the dark colour scheme: it must show something, differently."""
    rendered = chromium_run.render(page, window_size=window_size, dark=True, timeout=timeout)
    _write(dark_screenshot, rendered.screenshot)
    image = png_pixels.decode(rendered.screenshot)
    failures = console_failures(rendered.log) + screenshot_failures(image, "in the dark scheme, ")
    if image == light_image:
        failures.append(Failure(DARK_SCHEME, "the page looks the same in the dark colour scheme"))
    return failures


def check(page, texts=(), require_csp=False, screenshot=None, window_size="1280,2000", timeout=60,
          dark_screenshot=None):
    """The failures of the page (empty when it passes); writes the screenshot when asked. With
    dark_screenshot, the page is opened a second time in the dark colour scheme. Raises
    chromium_run.ChromiumError when the page could not be opened."""
    rendered = chromium_run.render(page, window_size=window_size, timeout=timeout)
    _write(screenshot, rendered.screenshot)
    image = png_pixels.decode(rendered.screenshot)
    dom = dom_checks.read(rendered.dom)
    # A page that navigates away leaves Chromium with nothing to dump.
    opened = ([] if dom.elements
              else [Failure(DOM, "Chromium dumped no DOM: did the page go elsewhere?")])
    failures = (opened + console_failures(rendered.log) + dom_failures(dom, texts, require_csp)
                + network_failures(rendered.net_log) + screenshot_failures(image))
    if dark_screenshot is not None:
        failures += dark_failures(page, image, dark_screenshot, window_size, timeout)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("page")
    parser.add_argument("--text", action="append", default=[],
                        help="a text put into the page's data; it must show as text (repeatable)")
    parser.add_argument("--require-csp", action="store_true",
                        help=f"the page must carry a policy with {REQUIRED_POLICY}")
    parser.add_argument("--screenshot", help="where to write the screenshot (PNG)")
    parser.add_argument("--dark-screenshot",
                        help="open the page in the dark colour scheme too; its screenshot")
    parser.add_argument("--window-size", default="1280,2000")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    try:
        failures = check(args.page, args.text, args.require_csp, args.screenshot, args.window_size,
                         args.timeout, args.dark_screenshot)
    except (chromium_run.ChromiumError, png_pixels.PngError, net_requests.NetLogError) as error:
        print(f"check_page: cannot check {args.page}: {error}", file=sys.stderr)
        return 2
    for failure in failures:
        print(f"{args.page}: {failure.check}: {failure.detail}")
    if not failures:
        print(f"{args.page}: passes")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
