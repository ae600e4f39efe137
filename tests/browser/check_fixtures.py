#!/usr/bin/env python3
"""Runs check_page on hand-made pages, each showing one fault the checks must catch (or none), and
compares the checks that failed with the ones expected, so that a check which stopped seeing its
fault, or began to fail good pages, is caught.

Usage: check_fixtures.py OUT_DIR   (the screenshots are written there, one per page)
Exit status: 0 when every page gave the expected checks, 1 otherwise."""
import concurrent.futures
import os
import sys

import check_page as c

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
INJECTED = "<img src=x onerror=alert(1)>"

# (page, the injected texts, the policy required, the checks that must fail, what it shows)
CASES = [
    ("good", [INJECTED], True, set(), "a page like the report passes every check"),
    ("no_policy", [], False, set(), "a page without a policy passes when none is asked for"),
    ("no_policy", [], True, {c.CSP_MISSING}, "the report's policy is missing"),
    ("weak_policy", [], True, {c.CSP_MISSING}, "the policy does not forbid everything by default"),
    ("console_error", [], False, {c.CONSOLE, c.SCRIPT}, "a script reports an error"),
    ("csp_violation", [], True, {c.CSP}, "the page breaks its own policy"),
    ("external_image", [], False, {c.NETWORK}, "an image from elsewhere is a request"),
    ("external_stylesheet", [], False, {c.NETWORK}, "a style sheet from elsewhere is a request"),
    ("preconnect", [], False, {c.NETWORK}, "a connection hint opens a connection"),
    ("injected_markup", [INJECTED], True, {c.INJECTED_TEXT, c.INJECTED_ELEMENT, c.SCRIPT, c.CSP},
     "a client name pasted unescaped becomes an element with a handler"),
    ("injected_in_attribute_only", [INJECTED], True, {c.INJECTED_TEXT},
     "a name kept only in an attribute is not shown as text"),
    ("blank", [], True, {c.BLANK}, "a page that shows nothing"),
]


# The pages are short: a smaller window keeps the screenshots quick to decode.
WINDOW_SIZE = "1280,720"


def run_case(case, out_dir):
    page, texts, require_csp, _, _ = case
    shot = os.path.join(out_dir, f"{page}{'-csp' if require_csp else ''}.png")
    return c.check(os.path.join(FIXTURES, f"{page}.html"), texts, require_csp, shot, WINDOW_SIZE)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    # Two pages at a time: CI machines have two cores, and each check keeps one busy (Chromium,
    # then the decoding of its screenshot in Python, hence processes rather than threads).
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(run_case, CASES, [out_dir] * len(CASES)))
    wrong = 0
    for case, failures in zip(CASES, results):
        page, _, require_csp, expected, shows = case
        got = {failure.check for failure in failures}
        verdict = "ok" if got == expected else "WRONG"
        wrong += got != expected
        print(f"{verdict}: {page}{' (policy required)' if require_csp else ''}: {shows}; "
              f"failed {sorted(got) or 'nothing'}, expected {sorted(expected) or 'nothing'}")
        if got != expected:
            for failure in failures:
                print(f"    {failure.check}: {failure.detail}")
    print(f"{len(CASES) - wrong} of {len(CASES)} fixture pages gave the expected checks")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
