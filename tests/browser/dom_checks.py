"""Reads the DOM Chromium dumped after parsing a page: its texts, its elements, scripts, and the
elements an injected text would have created had it been pasted into the page unescaped."""
from dataclasses import dataclass, field
from html.parser import HTMLParser

# Their content is program text, not text a reader sees.
RAW_TEXT_ELEMENTS = {"script", "style"}
URL_ATTRIBUTES = {"href", "src", "xlink:href", "action", "formaction"}


@dataclass
class Element:
    tag: str
    attributes: dict = field(default_factory=dict)


@dataclass
class Dom:
    texts: list = field(default_factory=list)
    elements: list = field(default_factory=list)


class _Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.dom = Dom()
        self.raw_depth = 0

    def handle_starttag(self, tag, attrs):
        self.dom.elements.append(Element(tag, {name: value or "" for name, value in attrs}))
        if tag in RAW_TEXT_ELEMENTS:
            self.raw_depth += 1

    def handle_startendtag(self, tag, attrs):
        self.dom.elements.append(Element(tag, {name: value or "" for name, value in attrs}))

    def handle_endtag(self, tag):
        if tag in RAW_TEXT_ELEMENTS and self.raw_depth > 0:
            self.raw_depth -= 1

    def handle_data(self, data):
        if self.raw_depth == 0:
            self.dom.texts.append(data)


def read(html):
    """The texts and elements of an HTML document or fragment."""
    reader = _Reader()
    reader.feed(html)
    reader.close()
    return reader.dom


def script_findings(dom):
    """Everything in the DOM that runs script: script elements, event handler attributes, and
    javascript: URLs."""
    findings = []
    for element in dom.elements:
        if element.tag == "script":
            findings.append("a <script> element")
        for name, value in element.attributes.items():
            if name.startswith("on"):
                findings.append(f"<{element.tag}> has the event handler {name}={value!r}")
            elif name in URL_ATTRIBUTES and value.strip().lower().startswith("javascript:"):
                findings.append(f"<{element.tag}> has {name}={value!r}")
    return findings


def holds_text(dom, text):
    """Whether the text is in one text node of the page (escaped markup shows as its characters)."""
    return any(text in node for node in dom.texts)


def created_elements(dom, injected):
    """The elements of the DOM that the injected text, read as markup, would have made: same tag and
    every one of its attributes with the same value."""
    made = read(injected).elements
    return [
        element
        for element in dom.elements
        for wanted in made
        if element.tag == wanted.tag
        and all(element.attributes.get(name) == value for name, value in wanted.attributes.items())
    ]


def csp_meta(dom):
    """The content of the page's Content-Security-Policy meta element, or None."""
    for element in dom.elements:
        if (element.tag == "meta"
                and element.attributes.get("http-equiv", "").lower() == "content-security-policy"):
            return element.attributes.get("content", "")
    return None
