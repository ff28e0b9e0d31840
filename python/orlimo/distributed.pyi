from os import PathLike
from typing import Any, Iterable, Literal, Optional, Union

_Path = Union[str, bytes, PathLike[str], PathLike[bytes]]

def segment_files(paths: Iterable[_Path], method: Literal["watershed", "pyramid", "watershed-pyramid"],
                  out_dir: _Path, threshold: int = 20, client: Optional[Any] = None,
                  labels: Union[bool, Literal["png", "tif", "tiff"]] = False,
                  progress: bool = False, threads: Optional[int] = None) -> list[dict[str, Any]]:
    """Segment image files as Dask tasks; returns their JSON records in input order. paths
    is an iterable of names (a single name raises TypeError); relative names are made
    absolute before they are sent."""

def prepare_workers(client: Any) -> None:
    """Give every worker process of client's cluster, and those that replace them, the heap
    that orlimo-segment runs with (a setting of the whole worker process)."""
