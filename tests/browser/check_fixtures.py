#!/usr/bin/env python3
"""Runs check_page on hand-made pages, each showing one fault the checks must catch (or none), and
compares the checks that failed with the ones expected, so that a check which stopped seeing its
fault, or began to fail good pages, is caught.

Usage: check_fixtures.py OUT_DIR   (the screenshots are written there, one per page)
Exit status: 0 when every page gave the expected checks, 1 when one did not, 2 when one could not
be opened."""
import concurrent.futures
import os
import sys
from dataclasses import dataclass

import check_page as c
import chromium_run

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
INJECTED = "<img src=x onerror=alert(1)>"


# A page, the checks that must fail on it (and no other), what it shows, and the options it is
# checked with: the injected texts, the policy required, a second look in the dark scheme.
@dataclass(frozen=True)
class Case:
    page: str
    fails: frozenset
    shows: str
    texts: tuple = ()
    require_csp: bool = False
    dark: bool = False


CASES = [
    Case("good", frozenset(), "a page like the report passes every check", (INJECTED,), True, True),
    Case("no_policy", frozenset(), "a page without a policy passes when none is asked for"),
    Case("no_policy", frozenset({c.CSP_MISSING}), "the report's policy is missing",
         require_csp=True),
    Case("no_policy", frozenset({c.DARK_SCHEME}), "a page with no dark colour scheme", dark=True),
    Case("weak_policy", frozenset({c.CSP_MISSING}),
         "the policy does not forbid everything by default", require_csp=True),
    Case("console_error", frozenset({c.CONSOLE, c.SCRIPT}), "a script reports an error"),
    Case("csp_violation", frozenset({c.CSP}), "the page breaks its own policy", require_csp=True),
    Case("external_image", frozenset({c.NETWORK}), "an image from elsewhere is a request"),
    Case("external_stylesheet", frozenset({c.NETWORK}),
         "a style sheet from elsewhere is a request"),
    Case("preconnect", frozenset({c.NETWORK}), "a connection hint opens a connection"),
    Case("injected_markup", frozenset({c.INJECTED_TEXT, c.INJECTED_ELEMENT, c.SCRIPT, c.CSP}),
         "a client name pasted unescaped becomes an element with a handler", (INJECTED,), True),
    Case("injected_in_attribute_only", frozenset({c.INJECTED_TEXT}),
         "a name kept only in an attribute is not shown as text", (INJECTED,), True),
    Case("blank", frozenset({c.BLANK}), "a page that shows nothing", require_csp=True),
]
# The pages are short: a smaller window keeps the screenshots quick to decode.
WINDOW_SIZE = "1280,720"


def run_case(case, out_dir):
    name = f"{case.page}{'-csp' if case.require_csp else ''}{'-dark' if case.dark else ''}"
    dark_shot = os.path.join(out_dir, f"{name}-dark-scheme.png") if case.dark else None
    return c.check(os.path.join(FIXTURES, f"{case.page}.html"), case.texts, case.require_csp,
                   os.path.join(out_dir, f"{name}.png"), WINDOW_SIZE, dark_screenshot=dark_shot)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    print(f"Chromium is kept offline by {chromium_run.network_cut_by()}")
    # Two pages at a time: CI machines have two cores, and each check keeps one busy (Chromium,
    # then the decoding of its screenshot in Python, hence processes rather than threads).
    try:
        with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
            results = list(pool.map(run_case, CASES, [out_dir] * len(CASES)))
    except chromium_run.ChromiumError as error:
        print(f"check_fixtures: cannot check the pages: {error}", file=sys.stderr)
        return 2
    wrong = 0
    for case, failures in zip(CASES, results):
        got = {failure.check for failure in failures}
        verdict = "ok" if got == case.fails else "WRONG"
        wrong += got != case.fails
        words = [word for word, on in (("policy required", case.require_csp),
                                       ("dark too", case.dark)) if on]
        options = f" ({', '.join(words)})" if words else ""
        print(f"{verdict}: {case.page}{options}: {case.shows}; "
              f"failed {sorted(got) or 'nothing'}, expected {sorted(case.fails) or 'nothing'}")
        if got != case.fails:
            for failure in failures:
                print(f"    {failure.check}: {failure.detail}")
    print(f"{len(CASES) - wrong} of {len(CASES)} fixture pages gave the expected checks")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
