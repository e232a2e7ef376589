# The reference's frame (Sphinx): the guides, written in Markdown (MyST), and
# the Python API from the binding's docstrings; the C reference is Doxygen's,
# beside it in c/, reached through the {c} role.
#
# The build passes the binding's source folder and the version in the
# environment (MORVANE_PYTHON_SOURCE, MORVANE_VERSION).
import inspect
import os
import sys

from docutils import nodes
from sphinx.util import logging
from sphinx.util.nodes import split_explicit_title

sys.path.insert(0, os.environ["MORVANE_PYTHON_SOURCE"])

project = "libmorvane"
version = release = os.environ["MORVANE_VERSION"]
copyright = "the libmorvane developers"

extensions = ["myst_parser", "sphinx.ext.autodoc"]
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
exclude_patterns = ["c", "_templates", "CMakeLists.txt"]
myst_heading_anchors = 3


autodoc_default_options = {"members": True, "show-inheritance": True}
autodoc_member_order = "bysource"
autodoc_typehints = "signature"
# The binding's own view of its annotations (it imports annotations lazily).
autodoc_typehints_format = "short"

html_theme = "alabaster"
html_title = f"libmorvane {release}"
html_show_sourcelink = False
html_copy_source = False
html_theme_options = {
    "description": "Host driver for FX3-based USB 3.0 boards with an FPGA",
    "fixed_sidebar": True,
    "page_width": "1200px",
}
templates_path = ["_templates"]
html_sidebars = {"**": ["about.html", "navigation.html", "c-reference.html", "searchbox.html"]}


def missing_docstrings(package):
    """The public names of the package (its __all__, their public methods and
    properties) that have no docstring: the pages would show them bare."""
    missing = []
    for name in package.__all__:
        item = getattr(package, name)
        if not (inspect.isclass(item) or inspect.isfunction(item)):
            continue
        if not inspect.getdoc(item):
            missing.append(name)
        if inspect.isclass(item):
            for member, value in vars(item).items():
                if member.startswith("_") or not (inspect.isfunction(value) or isinstance(value, property)):
                    continue
                if not inspect.getdoc(value):
                    missing.append(f"{name}.{member}")
    return missing


def check_docstrings(app):
    import morvane

    for name in missing_docstrings(morvane):
        logging.getLogger(__name__).warning("no docstring: morvane.%s", name)


def c_reference_role(name, rawtext, text, lineno, inliner, options=None, content=()):
    """{c}`Boards <group__boards>`: a link to that page of the C reference,
    relative to the page it is on, so that the reference can be moved."""
    _, title, target = split_explicit_title(text)
    depth = inliner.document.settings.env.docname.count("/")
    uri = "../" * depth + "c/" + target + ".html"
    return [nodes.reference(rawtext, title, refuri=uri)], []


def public_titles(app, doctree, docname):
    """Links to the binding's names carry the public name as their title, not
    the private module that defines it (morvane._identity.FirmwareVersion)."""
    for reference in doctree.findall(nodes.reference):
        title = reference.get("reftitle", "")
        if title.startswith("morvane._"):
            reference["reftitle"] = "morvane." + title.rsplit(".", 1)[-1]


def setup(app):
    app.connect("builder-inited", check_docstrings)
    app.connect("doctree-resolved", public_titles)
    app.add_role("c", c_reference_role)
