"""The module reaches the engine through its public headers only, so that the engine's one
input check and one pipeline are what the arrays get, as the tool and the window do."""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
PUBLIC_ENGINE_HEADERS = {"EngineRecords.h", "Segmentation.h", "OwnedSegmentation.h",
                         "StandardParams.h", "MemoryEstimate.h", "ConsoleLines.h",
                         "SegmentationMethod.h", "LargeAlloc.h"}


def test_python_sources_include_only_public_engine_headers():
    engine = ROOT / "engine"
    engine_headers = {str(p.relative_to(engine)) for p in engine.rglob("*.h")}
    assert "pyramid/Pyramid.h" in engine_headers  # the scan sees the internal headers
    sources = sorted((ROOT / "python").glob("*.[ch]pp")) + sorted((ROOT / "python").glob("*.h"))
    assert sources
    included = set()
    for source in sources:
        for name in re.findall(r'^#include "([^"]+)"', source.read_text(), re.M):
            if name in engine_headers:
                included.add((source.name, name))
    internal = sorted(pair for pair in included if pair[1] not in PUBLIC_ENGINE_HEADERS)
    assert not internal, internal
    assert ("WatershedArrays.cpp", "OwnedSegmentation.h") in included
