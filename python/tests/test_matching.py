import pickle

import pytest

import tqextractor
from conftest import PRINTS, needs_matcher

pytestmark = needs_matcher


@pytest.fixture(scope="module")
def templates(images):
    return [tqextractor.extract(*images[name], format="native", size_limit=1024)
            for name in PRINTS]


def test_scores_and_search_agree(templates):
    with tqextractor.Matcher() as matcher:
        scores = [[matcher.match(a, b) for b in templates] for a in templates]
    for i, row in enumerate(scores):
        assert row[i] == 9999 and max(row[:i] + row[i + 1:]) < 100
    assert tqextractor.match(templates[0], templates[1]) == scores[0][1]
    gallery = tqextractor.Gallery(templates * 2)
    for i, probe in enumerate(templates):
        expected = sorted(((-s, j) for j, s in enumerate(scores[i] * 2)))[:3]
        found = tqextractor.identify(probe, gallery, top=3)
        assert found == [tqextractor.Candidate(j, -s) for s, j in expected]
        assert found[:2] == [(i, 9999), (i + len(templates), 9999)]
    assert len(tqextractor.identify(templates[0], templates, top=100)) == len(templates)


def test_conversion_keeps_the_minutiae(templates):
    template = templates[1]
    count = tqextractor.PreparedTemplate(template).minutiae_count
    assert count == len(template.minutiae)
    for name in tqextractor.MATCHER_FORMATS:
        converted = tqextractor.convert(template, to=name)
        prepared = tqextractor.PreparedTemplate(converted)
        assert (prepared.format, prepared.minutiae_count) == (name, count)
    again = pickle.loads(pickle.dumps(tqextractor.PreparedTemplate(template)))
    assert tqextractor.match(again, template) == 9999


def test_matcher_errors_carry_code_and_text(templates):
    cases = [
        (lambda: tqextractor.PreparedTemplate(b"not a template"), -401),
        (lambda: tqextractor.PreparedTemplate(templates[0], view=1), -402),
        (lambda: tqextractor.identify(templates[0], templates, top=0), -112),
        (lambda: tqextractor.Matcher(max_rotation=500), -1),
        (lambda: tqextractor.convert(templates[0].data[:20], to="iso2005"), -401),
    ]
    for call, status in cases:
        with pytest.raises(tqextractor.TQEError) as failure:
            call()
        assert failure.value.status == status and failure.value.text.startswith("ERROR")
    with pytest.raises(ValueError):
        tqextractor.Matcher(no_such_parameter=1)
    with pytest.raises(ValueError):
        tqextractor.convert(templates[0], to="pdf")
    with tqextractor.Matcher(search_mode="cached", max_rotation=30) as matcher:
        assert (matcher.get("search_mode"), matcher.get("max_rotation")) == (1, 30)
