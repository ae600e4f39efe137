"""Reads Chromium's net log (--log-net-log) and lists the network requests the page caused, as
opposed to the browser's own traffic (its updater and the like), which no page can prevent."""
import json
from dataclasses import dataclass

# The browser starts its own requests with no page behind them; Chromium marks their initiator so.
BROWSER_INITIATOR = "not an origin"


@dataclass(frozen=True)
class Request:
    kind: str
    target: str
    initiator: str


class NetLogError(ValueError):
    pass


def _load(text):
    try:
        return json.loads(text)
    except json.JSONDecodeError:
        pass
    # Chromium writes one event a line, each followed by a comma, and closes the list at exit; a
    # browser that was stopped leaves it open.
    try:
        return json.loads(text.rstrip().rstrip(",") + "]}")
    except json.JSONDecodeError:
        raise NetLogError("the net log is not JSON") from None


def requests(text):
    """(page requests, browser requests) found in the net log text: URL requests by their URL;
    preconnects and host look-ups, which a page's hints make without any URL request, by host."""
    log = _load(text)
    try:
        names = {number: name for name, number in log["constants"]["logEventTypes"].items()}
        events = log.get("events", [])
    except (KeyError, AttributeError, TypeError):
        raise NetLogError("the net log lacks its constants or events") from None
    page, browser = [], []
    browser_hosts = set()
    lookups = []
    for event in events:
        params = event.get("params") or {}
        name = names.get(event.get("type"))
        if name == "URL_REQUEST_START_JOB" and "url" in params:
            request = Request("url", params["url"], str(params.get("initiator", "")))
            if request.initiator == BROWSER_INITIATOR:
                browser.append(request)
                browser_hosts.add(_origin(request.target))
            else:
                page.append(request)
        elif name == "HOST_RESOLVER_MANAGER_REQUEST" and "host" in params:
            lookups.append(Request("host", params["host"], ""))
        elif (name == "HTTP_STREAM_JOB_CONTROLLER" and params.get("is_preconnect")
              and "url" in params):
            lookups.append(Request("preconnect", _origin(params["url"]), ""))
    page_hosts = {_origin(request.target) for request in page}
    for lookup in lookups:
        if lookup.target in browser_hosts:
            browser.append(lookup)
        elif lookup.target not in page_hosts:
            page.append(lookup)
            page_hosts.add(lookup.target)
    return page, browser


def _origin(url):
    """scheme://host[:port] of a URL, the form in which the net log names a looked-up host."""
    scheme, sep, rest = url.partition("://")
    if not sep:
        return url
    return scheme + "://" + rest.split("/", 1)[0].split("?", 1)[0]
