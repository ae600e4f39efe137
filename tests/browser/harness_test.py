#!/usr/bin/env python3
"""The parts of the browser checks that need no browser: the PNG decoder against images encoded
here with every filter, the console log reader, the net log reader and the DOM reader, on tables
of made-up inputs. Usage: harness_test.py"""
import json
import random
import struct
import unittest
import zlib

import console_messages
import dom_checks
import net_requests
import png_pixels


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def encode_png(width, height, colour, rows, filters, depth=8, interlace=0, cut=0):
    """A PNG of the given scanlines, scanline y filtered with filters[y % len(filters)]."""
    bpp = png_pixels.CHANNELS.get(colour, 1)
    raw, prior = bytearray(), bytes(width * bpp)
    for y, row in enumerate(rows):
        kind = filters[y % len(filters)]
        out = bytearray([kind])
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            predictor = [0, a, b, (a + b) >> 1, _paeth(a, b, c)][kind]
            out.append((x - predictor) & 255)
        raw += out
        prior = row

    def chunk(kind, body):
        crc = struct.pack(">I", zlib.crc32(kind + body))
        return struct.pack(">I", len(body)) + kind + body + crc

    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    data = (png_pixels.SIGNATURE + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))
    return data[: len(data) - cut]


def random_rows(width, height, bpp, seed, values=range(256)):
    generator = random.Random(seed)
    return [bytes(generator.choice(values) for _ in range(width * bpp)) for _ in range(height)]


class PngTest(unittest.TestCase):
    def test_every_filter_and_colour_type_decodes_to_the_encoded_pixels(self):
        # Random bytes make every predictor carry over 255; a few values only, as in a screenshot's
        # flat areas, make the Paeth predictor meet its ties.
        for colour, bpp in png_pixels.CHANNELS.items():
            for filters in ([0], [1], [2], [3], [4], [4, 3, 2, 1, 0]):
                for values in (range(256), (0, 1, 2, 3, 4, 255)):
                    with self.subTest(colour=colour, filters=filters, values=len(values)):
                        seed = colour * 10 + len(filters) + filters[0]
                        rows = random_rows(9, 6, bpp, seed, values)
                        png = encode_png(9, 6, colour, rows, filters)
                        width, height, channels, decoded = png_pixels.decode(png)
                        self.assertEqual((width, height, channels), (9, 6, bpp))
                        self.assertEqual([bytes(row) for row in decoded], rows)

    def test_files_it_cannot_read_are_refused(self):
        good_rows = random_rows(4, 3, 3, seed=1)
        cases = [
            ("no signature", b"GIF89a" + bytes(40)),
            ("cut before IEND", encode_png(4, 3, 2, good_rows, [0], cut=12)),
            ("16 bits per channel", encode_png(4, 3, 2, good_rows, [0], depth=16)),
            ("palette", encode_png(4, 3, 3, random_rows(4, 3, 1, seed=2), [0])),
            ("interlaced", encode_png(4, 3, 2, good_rows, [0], interlace=1)),
            ("fewer scanlines than the header says", encode_png(4, 5, 2, good_rows, [0])),
        ]
        for name, data in cases:
            with self.subTest(name):
                with self.assertRaises(png_pixels.PngError):
                    png_pixels.decode(data)

    def test_blank_means_almost_every_pixel_has_the_background_colour(self):
        width, height = 100, 50  # 5000 pixels: at most 5 may differ on a blank page
        white, ink = b"\xff\xff\xff", b"\x10\x20\x30"

        def image(ink_pixels, filters):
            rows = [bytearray(white * width) for _ in range(height)]
            for n in range(ink_pixels):
                y, x = divmod(n * 7, width)
                rows[y % height][x * 3 : x * 3 + 3] = ink
            return encode_png(width, height, 2, [bytes(row) for row in rows], filters)

        # The background is the commonest colour, whichever it is: a page all dark is blank too.
        cases = [(0, True), (5, True), (6, False), (2500, False), (4994, False), (4995, True)]
        for ink_pixels, blank in cases:
            for filters in ([0], [1, 4]):
                with self.subTest(ink_pixels=ink_pixels, filters=filters):
                    reason = png_pixels.blank_reason(png_pixels.decode(image(ink_pixels, filters)))
                    self.assertEqual(reason is not None, blank, reason)


LOG_PREFIX = "[311:311:1218/104015.784729:INFO:CONSOLE:1] "


class ConsoleTest(unittest.TestCase):
    def test_messages_are_found_whole_and_violations_told_apart(self):
        csp_text = ("Loading the image 'https://example.net/x.png' violates the following Content "
                    'Security Policy directive: "img-src data:". The action has been blocked.')
        cases = [
            ("no console line",
             "[1:2:1218/1.2:WARNING:vaapi_wrapper.cc:1655] drm\n512 bytes written\n", []),
            ("one message",
             LOG_PREFIX + '"boom", source: file:///p.html (1)\n', [("boom", False)]),
            ("a violation",
             LOG_PREFIX + f'"{csp_text}", source: file:///p.html (0)\n', [(csp_text, True)]),
            ("older form of the prefix",
             '[1:1:0101/0.1:INFO:CONSOLE(12)] "old", source: file:///p (12)\n', [("old", False)]),
            ("a message over lines, then other output",
             LOG_PREFIX + '"first\nsecond", source: file:///p.html (3)\n'
             "7656 bytes written to file x.png\n",
             [("first\nsecond", False)]),
            ("a message cut off by the next log line",
             LOG_PREFIX + '"cut\n[9:9:1218/1.1:ERROR:bus.cc:405] Failed to connect\n',
             [("cut", False)]),
            ("two messages",
             2 * (LOG_PREFIX + '"Refused: Content-Security-Policy", source: f (1)\n'),
             [("Refused: Content-Security-Policy", True)] * 2),
        ]
        for name, log, expected in cases:
            with self.subTest(name):
                found = console_messages.console_messages(log)
                self.assertEqual([(m.text, m.is_csp_violation) for m in found], expected)

    def test_the_browser_s_own_pages_are_told_apart_by_their_source(self):
        cases = [
            ("file:///tmp/report.html (1)", False),
            ("", False),
            ("data:text/html,x (1)", False),
            ("chrome://resources/cr_components/composebox/composebox_input.js (574)", True),
            ("chrome-extension://abc/background.js (2)", True),
            ("devtools://devtools/bundled/x.js (9)", True),
        ]
        for source, from_browser in cases:
            with self.subTest(source):
                log = LOG_PREFIX + f'"Slow network is detected.", source: {source}\n'
                (message,) = console_messages.console_messages(log)
                self.assertEqual(message.source, source)
                self.assertEqual(message.is_from_browser, from_browser)


def net_log(events, closed=True):
    names = ["URL_REQUEST_START_JOB", "HOST_RESOLVER_MANAGER_REQUEST", "HTTP_STREAM_JOB_CONTROLLER",
             "SOCKET_ALIVE"]
    constants = {"logEventTypes": {name: number for number, name in enumerate(names)}}
    text = json.dumps({"constants": constants, "events": [
        {"type": names.index(name), "params": params} for name, params in events]})
    # Chromium stopped early leaves the list of events open, with a comma after the last one.
    return text if closed else text[: -len("]}")] + ",\n"


BROWSER_UPDATE = ("URL_REQUEST_START_JOB",
                  {"initiator": "not an origin", "url": "https://update.example/json"})


class NetLogTest(unittest.TestCase):
    def test_page_requests_are_told_from_the_browser_s_own(self):
        cases = [
            ("nothing at all", [], [], 0),
            ("only the browser's updater and its look-up",
             [BROWSER_UPDATE, ("HOST_RESOLVER_MANAGER_REQUEST", {"host": "https://update.example"}),
              ("URL_REQUEST_START_JOB", {"net_error": -106})], [], 2),
            ("an image of the page",
             [("URL_REQUEST_START_JOB", {"initiator": "null", "url": "http://192.0.2.7/x.png"})],
             [("url", "http://192.0.2.7/x.png")], 0),
            ("a navigation the page started",
             [("URL_REQUEST_START_JOB", {"initiator": "file://", "url": "http://192.0.2.7/next"})],
             [("url", "http://192.0.2.7/next")], 0),
            ("a request and the look-up of its host count once",
             [("URL_REQUEST_START_JOB", {"initiator": "null", "url": "https://cdn.example/a.css"}),
              ("HOST_RESOLVER_MANAGER_REQUEST", {"host": "https://cdn.example"})],
             [("url", "https://cdn.example/a.css")], 0),
            ("a look-up with no request",
             [("HOST_RESOLVER_MANAGER_REQUEST", {"host": "https://hint.example"})],
             [("host", "https://hint.example")], 0),
            ("a preconnect",
             [("HTTP_STREAM_JOB_CONTROLLER",
               {"is_preconnect": True, "url": "https://hint.example/"})],
             [("preconnect", "https://hint.example")], 0),
            ("a stream for a request is no preconnect",
             [("HTTP_STREAM_JOB_CONTROLLER",
               {"is_preconnect": False, "url": "https://update.example/json"})], [], 0),
            ("events without parameters", [("SOCKET_ALIVE", {})], [], 0),
        ]
        for name, events, expected_page, browser_count in cases:
            for closed in (True, False):
                with self.subTest(name, closed=closed):
                    page, browser = net_requests.requests(net_log(events, closed))
                    self.assertEqual([(r.kind, r.target) for r in page], expected_page)
                    self.assertEqual(len(browser), browser_count)

    def test_a_file_that_is_no_net_log_is_refused(self):
        for text in ("", "not json", '{"events": []}', "[1, 2]"):
            with self.subTest(text=text):
                with self.assertRaises(net_requests.NetLogError):
                    net_requests.requests(text)


class DomTest(unittest.TestCase):
    INJECTED = "<img src=x onerror=alert(1)>"

    def test_injected_text_must_be_a_text_and_make_no_element(self):
        cases = [
            ("escaped in a cell", "<td>&lt;img src=x onerror=alert(1)&gt;</td>", True, 0),
            ("escaped in an SVG title",
             "<svg><rect><title>&lt;img src=x onerror=alert(1)&gt;</title></rect></svg>", True, 0),
            ("with text around it",
             "<td>client &lt;img src=x onerror=alert(1)&gt; (3)</td>", True, 0),
            ("pasted as markup", "<td><img src=x onerror=alert(1)></td>", False, 1),
            ("only in an attribute",
             '<td title="&lt;img src=x onerror=alert(1)&gt;">x</td>', False, 0),
            ("only inside a script",
             "<script>var n = '<img src=x onerror=alert(1)>';</script>", False, 0),
            ("another image is not it",
             '<img src="data:image/png;base64,AA" alt="logo">', False, 0),
        ]
        for name, html, holds, made in cases:
            with self.subTest(name):
                dom = dom_checks.read(html)
                self.assertEqual(dom_checks.holds_text(dom, self.INJECTED), holds)
                self.assertEqual(len(dom_checks.created_elements(dom, self.INJECTED)), made)

    def test_anything_that_runs_script_is_found(self):
        cases = [
            ("a plain page", "<p title='onload'>on and off</p><a href='#top'>top</a>", 0),
            ("a script element", "<script>1</script>", 1),
            ("an event handler", "<svg onload=alert(2)></svg>", 1),
            ("a handler in capitals", "<div ONCLICK='x()'></div>", 1),
            ("a javascript: link", "<a href=' JavaScript:alert(1)'>x</a>", 1),
            ("script and handler", "<body onload=f()><script></script></body>", 2),
        ]
        for name, html, findings in cases:
            with self.subTest(name):
                self.assertEqual(len(dom_checks.script_findings(dom_checks.read(html))), findings)

    def test_the_policy_is_read_from_its_meta_element(self):
        cases = [
            ("<meta http-equiv='Content-Security-Policy' content=\"default-src 'none'\">",
             "default-src 'none'"),
            ("<meta http-equiv='content-security-policy' content='img-src data:'>",
             "img-src data:"),
            ("<meta name='Content-Security-Policy' content='x'>", None),
            ("<meta charset='utf-8'>", None),
        ]
        for html, policy in cases:
            with self.subTest(html):
                self.assertEqual(dom_checks.csp_meta(dom_checks.read(html)), policy)


if __name__ == "__main__":
    unittest.main()
