#!/usr/bin/env python3
"""Makes the reports of the example data and of a file of hostile client names and address, a
hostile file name and a hostile title, and checks each in Chromium (check_page.py), the example's
also in the dark colour scheme; the screenshots are left beside the reports for a person to look
at.

Usage: check_reports.py BINARY SOURCE_DIR OUT_DIR
Exit status: 0 when every report passes, 1 when one fails, 2 when one could not be made or
opened."""
import os
import shutil
import subprocess
import sys

import chromium_run
import check_page

HERE = os.path.dirname(os.path.abspath(__file__))
# The client names and the address of fixtures/injected_clients.csv. Each must show as these very
# characters; as markup, each would make an element or a handler.
HOSTILE_TEXTS = [
    "<img src=x onerror=alert(1)>",
    '"><svg onload=alert(2)>',
    "O'Brien & Sons <dictation>",
    "<i class=x onclick=alert(5)>10.1.0.9",  # an address
]
HOSTILE_FILE_NAME = "<u onmouseover=alert(3)>clients.csv"
HOSTILE_TITLE = "<script>alert(4)</script> usage"
# Tall enough to take in the header, the figures and the first charts.
WINDOW_SIZE = "1280,2000"


def make_report(binary, out, args):
    done = subprocess.run([binary, "report", "-o", out] + args, capture_output=True, text=True)
    if done.returncode != 0:
        print(f"report {' '.join(args)} ended with {done.returncode}:\n{done.stderr}",
              file=sys.stderr)
        return False
    return True


def check(name, page, texts, screenshot, dark_screenshot=None):
    try:
        failures = check_page.check(page, texts, require_csp=True, screenshot=screenshot,
                                    window_size=WINDOW_SIZE, dark_screenshot=dark_screenshot)
    except chromium_run.ChromiumError as error:
        print(f"{name}: cannot check {page}: {error}", file=sys.stderr)
        return 2
    for failure in failures:
        print(f"{name}: {failure.check}: {failure.detail}")
    print(f"{name}: {'FAILS' if failures else 'passes'} ({page}, screenshot {screenshot})")
    return 1 if failures else 0


def main():
    binary, source_dir, out_dir = sys.argv[1:4]
    # A report or screenshot of an earlier run must not pass for this one's.
    for name in ("report-example.html", "report-example.png", "report-example-dark.png",
                 "report-injected.html", "report-injected.png"):
        if os.path.exists(os.path.join(out_dir, name)):
            os.remove(os.path.join(out_dir, name))
    os.makedirs(out_dir, exist_ok=True)
    example_page = os.path.join(out_dir, "report-example.html")
    hostile_page = os.path.join(out_dir, "report-injected.html")
    hostile_input = os.path.join(out_dir, "report-injected-input", HOSTILE_FILE_NAME)
    os.makedirs(os.path.dirname(hostile_input), exist_ok=True)
    shutil.copyfile(os.path.join(HERE, "fixtures", "injected_clients.csv"), hostile_input)
    # normpath: the page names its input as given, and the README shows the example's page.
    example_input = os.path.normpath(os.path.join(source_dir, "examples", "connections_report.csv"))
    made = (make_report(binary, example_page, [example_input])
            and make_report(binary, hostile_page, ["--title", HOSTILE_TITLE, hostile_input]))
    if not made:
        return 2
    results = [
        check("example report", example_page, [], os.path.join(out_dir, "report-example.png"),
              os.path.join(out_dir, "report-example-dark.png")),
        check("report of hostile names", hostile_page,
              HOSTILE_TEXTS + [HOSTILE_FILE_NAME, HOSTILE_TITLE],
              os.path.join(out_dir, "report-injected.png")),
    ]
    return max(results)


if __name__ == "__main__":
    sys.exit(main())
