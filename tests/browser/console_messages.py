"""Finds the page's console messages in Chromium's log (--enable-logging=stderr) and tells the
Content-Security-Policy violations apart from the other messages."""
import re
from dataclasses import dataclass

# "[pid:tid:MMDD/HHMMSS.micros:INFO:CONSOLE:7] "text", source: file:///page.html (7)"; the level
# and the form of the line number after CONSOLE have changed between Chromium versions.
LOG_LINE = re.compile(r"^\[\d+:\d+:[^\]]*\]")
CONSOLE_LINE = re.compile(r'^\[[^\]]*:CONSOLE[^\]]*\] "(?P<text>.*)$')
SOURCE_TAIL = re.compile(r'", source: (?P<source>.*)$')
CSP_WORDS = ("Content Security Policy", "Content-Security-Policy")
# Pages of the browser's own user interface log into the same stream (one warns of a slow network
# when there is none); they are not the page under test.
BROWSER_SOURCES = ("chrome://", "chrome-extension://", "chrome-untrusted://", "devtools://")


@dataclass(frozen=True)
class ConsoleMessage:
    text: str
    source: str

    @property
    def is_from_browser(self):
        return self.source.startswith(BROWSER_SOURCES)

    @property
    def is_csp_violation(self):
        return any(word in self.text for word in CSP_WORDS)


def console_messages(log_text):
    """Every console message in the log. A message runs from its CONSOLE line to the line that names
    its source, so that a text with line feeds stays whole and Chromium's other output after it
    (such as "N bytes written to file") is not taken into it."""
    messages, current = [], None
    for line in log_text.splitlines():
        started = CONSOLE_LINE.match(line)
        if started:
            if current is not None:
                messages.append(ConsoleMessage("\n".join(current), ""))
            current, line = [], started.group("text")
        elif current is None:
            continue
        elif LOG_LINE.match(line):
            messages.append(ConsoleMessage("\n".join(current), ""))
            current = None
            continue
        tail = SOURCE_TAIL.search(line)
        if tail is None:
            current.append(line)
        else:
            current.append(line[: tail.start()])
            messages.append(ConsoleMessage("\n".join(current), tail.group("source")))
            current = None
    if current is not None:
        messages.append(ConsoleMessage("\n".join(current), ""))
    return messages
