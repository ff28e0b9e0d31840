// Adjacency of the next level: two new regions are neighbours when any of their children
// were, listed in the order in which a walk over the lower level in index order first meets
// them. Only a new vertex's own children add to its list, so walking each new vertex's
// children in index order gives every list in that order, one list after the other, and
// lets threads build the lists of shares of the new vertices at once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "ConsoleLines.h"
#include "pyramid/Parallel.h"
#include "pyramid/Pyramid.h"

int GroupChildren(const int32_t* parent, int32_t lowerCount, int32_t upperCount,
                  PyramidWork* work) {
    const int32_t middle = SecondPartBegin(lowerCount, work->control);
    const int parts = middle < lowerCount ? kParts : 1;
    const size_t groups = static_cast<size_t>(upperCount) + 1;
    if (!work->childFirst.Fit(groups) || !work->children.Fit(static_cast<size_t>(lowerCount)) ||
        (parts > 1 && !work->mark[1].Fit(groups)))
        return -1;
    uint32_t* first = work->childFirst.data;
    int32_t* children = work->children.data;
    // Each part of the lower level counts its children per group, then fills its share of
    // every group: the first part's children before the second's, both in index order, as
    // one walk in index order would.
    uint32_t* next[kParts] = {first, reinterpret_cast<uint32_t*>(work->mark[1].data)};
    const RunControl* control = work->control;
    ForParts(lowerCount, middle, [&](int32_t begin, int32_t end, int part) {
        uint32_t* count = next[part];
        for (int32_t j = 0; j < upperCount; ++j) count[j] = 0;
        ForSpans(begin, end, control, [&](int32_t from, int32_t to) {
            for (int32_t v = from; v < to; ++v) ++count[parent[v]];
        });
    });
    // Counts cut short would place children outside their groups.
    if (CancelRequested(control)) return -1;
    uint32_t total = 0;
    for (int32_t j = 0; j < upperCount; ++j) {
        for (int part = 0; part < parts; ++part) {
            const uint32_t own = next[part][j];
            next[part][j] = total;
            total += own;
        }
    }
    ForParts(lowerCount, middle, [&](int32_t begin, int32_t end, int part) {
        uint32_t* at = next[part];
        ForSpans(begin, end, control, [&](int32_t from, int32_t to) {
            for (int32_t v = from; v < to; ++v) children[at[parent[v]]++] = v;
        });
    });
    if (CancelRequested(control)) return -1;
    // The last part's cursors now stand at the end of each group (with one part, the
    // offsets themselves, shifted back in place).
    const uint32_t* ends = next[parts - 1];
    for (int32_t j = upperCount; j > 0; --j) first[j] = ends[j - 1];
    first[0] = 0;
    return 0;
}

namespace {

// The far entries that one share's 16-bit lists meet, by entry within what the share
// wrote; more than `limit` of them, or no room for them, and the level is listed in 32 bits.
struct FarFound {
    Scratch<FarListEntry>* entries;
    size_t limit;
    size_t count = 0;
    bool tooMany = false;

    void Add(size_t entry, int32_t neighbour) {
        if (count == limit || !entries->Grow(count + 1)) {
            tooMany = true;
            return;
        }
        entries->data[count++] = {static_cast<uint32_t>(entry), neighbour};
    }
};

// The marks of one share's list walk: mark[w - base] is the last new vertex whose list took
// w, for the new vertices w within `size` of base. The window reaches kMarkReach past the
// share's own vertices on each side, where nearly all of their neighbours lie; a neighbour
// beyond it is looked for in the list itself.
struct Marks {
    int32_t* mark;
    int32_t base;
    uint32_t size;
};

constexpr int32_t kMarkReach = 8192;

// Whether w is in the list of j written so far: `length` entries from list, the far ones
// among far's entries from farFirst on.
template <typename Entry>
bool Listed(const Entry* list, size_t length, int32_t j, int32_t w, const FarFound* far,
            size_t farFirst) {
    if constexpr (std::is_same_v<Entry, int32_t>) {
        (void)j;
        (void)far;
        (void)farFirst;
        for (size_t i = 0; i < length; ++i)
            if (list[i] == w) return true;
    } else {
        for (size_t i = 0; i < length; ++i)
            if (list[i] != kFarStep && j + list[i] == w) return true;
        for (size_t k = farFirst; k < far->count; ++k)
            if (far->entries->data[k].neighbour == w) return true;
    }
    return false;
}

// Writes the distinct neighbours of new vertex j from out[at] in first-meeting order: its
// children in index order, their neighbours in list order, each new vertex once, never j
// itself; returns how many. Whether a neighbour is new is as good as random, so each one
// is written and then kept or not by the length alone, with no branch to mispredict: the
// entry past the list may be written, but never past its children's lists together.
// Entries in 16 bits hold the step from j, or kFarStep and a far entry.
template <typename Level, typename Entry>
size_t WriteNewNeighbours(const Level* lower, const PyramidWork* work, int32_t j,
                          const Marks& marks, Entry* out, size_t at, FarFound* far) {
    const uint32_t* childFirst = work->childFirst.data;
    const int32_t* children = work->children.data;
    const int32_t* parent = lower->parent;
    int32_t* mark = marks.mark;
    mark[j - marks.base] = j;
    Entry* list = out + at;
    size_t length = 0;
    const size_t farFirst = far->count;
    for (uint32_t c = childFirst[j]; c < childFirst[j + 1]; ++c) {
        lower->ForEachNeighbour(children[c], [&](auto, int32_t u) {
            const int32_t w = parent[u];
            const uint32_t slot = static_cast<uint32_t>(w - marks.base);
            bool fresh;
            if (__builtin_expect(slot < marks.size, 1)) {
                fresh = mark[slot] != j;
                mark[slot] = j;
            } else {
                fresh = !Listed(list, length, j, w, far, farFirst);
            }
            if constexpr (std::is_same_v<Entry, int32_t>) {
                list[length] = w;
            } else {
                const int32_t step = w - j;
                const bool near = static_cast<uint32_t>(step + kNarrowListStep) <=
                                  static_cast<uint32_t>(2 * kNarrowListStep);
                list[length] = near ? static_cast<Entry>(step) : kFarStep;
                if (__builtin_expect(!near, 0) && fresh) far->Add(at + length, w);
            }
            length += fresh ? 1 : 0;
        });
    }
    return length;
}

// A list is no longer than its children's lists together.
template <typename Level>
size_t LongestLists(const Level* lower, const PyramidWork* work, int32_t begin, int32_t end) {
    size_t most = 0;
    for (uint32_t c = work->childFirst.data[begin]; c < work->childFirst.data[end]; ++c)
        most += static_cast<size_t>(lower->Degree(work->children.data[c]));
    return most;
}

// Writes the lists of new vertices [begin, end) from the start of `out` and sets
// first[j + 1] to each list's end within `out`; returns their total length.
// Stops early, the lists unfinished, once there are too many far entries.
template <typename Level, typename Entry>
size_t WriteLists(const Level* lower, const PyramidWork* work, int32_t begin, int32_t end,
                  const Marks& marks, Entry* out, uint32_t* first, FarFound* far) {
    size_t at = 0;
    ForSpans(begin, end, work->control, [&](int32_t from, int32_t to) {
        for (int32_t j = from; j < to && !far->tooMany; ++j) {
            at += WriteNewNeighbours(lower, work, j, marks, out, at, far);
            first[j + 1] = static_cast<uint32_t>(at);
        }
    });
    return at;
}

// WriteLists within the first `room` entries of `out`: stops before the first list that
// might not fit and sets *stopped to its new vertex (end when all fit).
template <typename Level, typename Entry>
size_t WriteListsWithin(const Level* lower, const PyramidWork* work, int32_t begin, int32_t end,
                        const Marks& marks, Entry* out, size_t room, uint32_t* first,
                        int32_t* stopped, FarFound* far) {
    size_t at = 0;
    for (int32_t j = begin; j < end && !far->tooMany; ++j) {
        // Cut short, the lists are not used: the caller sees the request too.
        if (((j - begin) & (kCancelLookSpan - 1)) == 0 && CancelRequested(work->control)) break;
        if (at + LongestLists(lower, work, j, j + 1) > room) {
            *stopped = j;
            return at;
        }
        at += WriteNewNeighbours(lower, work, j, marks, out, at, far);
        first[j + 1] = static_cast<uint32_t>(at);
    }
    *stopped = end;
    return at;
}

// The share of their children's lists together that a level's lists are expected to take
// at most: about half over pixels, two thirds over regions on photographs. It only decides
// where each share's lists are written first.
template <typename Level>
size_t ExpectedLength(size_t most) {
    constexpr bool kOverPixels = std::is_same_v<Level, PixelLevel>;
    return kOverPixels ? most / 5 * 3 : most / 4 * 3;
}

// One share of the new vertices and where its lists go.
struct ListShare {
    int32_t begin = 0;
    int32_t end = 0;
    size_t most = 0;  // its children's lists together
    Marks marks{};
    // Where its lists are written first, and how many entries it may write there before it
    // stops (the last share never stops).
    size_t at = 0;
    size_t room = 0;
    size_t written = 0;
    int32_t stopped = 0;  // the first new vertex whose list is not written yet
};

// The new vertices cut into shares of about as many children each, since a list costs its
// children's walks. Small levels stay in one share.
int CutIntoShares(const PyramidWork* work, int32_t upperCount, ListShare* shares) {
    const int count = ShareCount(upperCount, work->control);
    const uint32_t* childFirst = work->childFirst.data;
    const uint64_t children = childFirst[upperCount];
    int32_t begin = 0;
    for (int s = 0; s < count; ++s) {
        int32_t end = upperCount;
        if (s + 1 < count) {
            const uint32_t half = static_cast<uint32_t>(children * (s + 1) / count);
            const uint32_t* at = std::lower_bound(childFirst, childFirst + upperCount, half);
            end = std::clamp(static_cast<int32_t>(at - childFirst), begin, upperCount);
        }
        shares[s].begin = begin;
        shares[s].end = end;
        begin = end;
    }
    return count;
}

// Moves each share's written lists from share.at to to[s]; the moves up go first, from the
// last share back, then the moves down from the first on, so that no list is overwritten
// before it has moved: both layouts keep the shares in order, apart from one another.
template <typename Entry>
void MoveShares(Entry* lists, ListShare* shares, int count, const size_t* to) {
    for (int s = count - 1; s >= 0; --s) {
        if (to[s] <= shares[s].at) continue;
        std::memmove(lists + to[s], lists + shares[s].at, shares[s].written * sizeof(Entry));
        shares[s].at = to[s];
    }
    for (int s = 0; s < count; ++s) {
        if (to[s] >= shares[s].at) continue;
        std::memmove(lists + to[s], lists + shares[s].at, shares[s].written * sizeof(Entry));
        shares[s].at = to[s];
    }
}

// Writes every list of the new level into `room`, entries of its width, and the far entries
// of 16-bit lists into `far`; returns -1 when the room cannot be had or the run is
// cancelled, else 0, with *tooMany set when 16-bit lists met too many far entries (the lists
// are then unfinished).
template <typename Level, typename Entry>
int WriteAllLists(const Level* lower, RegionLevel* upper, Scratch<Entry>* room,
                  Scratch<FarListEntry>* far, PyramidWork* work, ListShare* shares, int count,
                  bool* tooMany) {
    const int32_t upperCount = upper->count;
    size_t total = 0;
    for (int s = 0; s < count; ++s) total += shares[s].most;
    if (!room->Fit(total)) return -1;
    // One walk writes the lists in place: each share's from where the shares before it are
    // expected to end, then moved down behind them. Only what is written takes memory, so
    // the array holds little else than the lists.
    uint32_t* first = upper->first;
    first[0] = 0;
    Entry* lists = room->data;
    size_t at = 0;
    for (int s = 0; s < count; ++s) {
        shares[s].at = at;
        shares[s].room = ExpectedLength<Level>(shares[s].most);
        at += shares[s].room;
    }
    // Past one entry in this many, the searches for far entries would cost more than the
    // room saved.
    constexpr size_t kEntriesPerFar = 64;
    const size_t farLimit = total / kEntriesPerFar;
    FarFound found[kMostShares] = {};
    for (int s = 0; s < count; ++s) found[s] = {&work->farFound[s], farLimit};
    auto farEntries = [&found, count] {
        size_t entries = 0;
        for (int s = 0; s < count; ++s) entries += found[s].count;
        return entries;
    };
    ForShares(count, count, [&](int32_t s, int32_t, int) {
        ListShare& share = shares[s];
        std::fill(share.marks.mark, share.marks.mark + share.marks.size, kNoParent);
        Entry* out = lists + share.at;
        if (s + 1 < count) {
            share.written = WriteListsWithin(lower, work, share.begin, share.end, share.marks, out,
                                             share.room, first, &share.stopped, &found[s]);
        } else {
            share.written =
                WriteLists(lower, work, share.begin, share.end, share.marks, out, first, &found[s]);
            share.stopped = share.end;
        }
    });
    // Lists cut short leave offsets unset.
    if (CancelRequested(work->control)) return -1;
    for (int s = 0; s < count; ++s) *tooMany = *tooMany || found[s].tooMany;
    if (*tooMany || farEntries() > farLimit) {
        *tooMany = true;
        return 0;
    }
    // A share whose lists outgrew their expected room finishes them on this thread, past
    // where it stopped, with room for the longest the rest could be.
    size_t to[kMostShares];
    at = 0;
    for (int s = 0; s < count; ++s) {
        to[s] = at;
        at += shares[s].written + LongestLists(lower, work, shares[s].stopped, shares[s].end);
    }
    MoveShares(lists, shares, count, to);
    for (int s = 0; s < count; ++s) {
        ListShare& share = shares[s];
        if (share.stopped == share.end) continue;
        ++work->sharesFinishedLate;
        const uint32_t shift = static_cast<uint32_t>(share.written);
        const size_t farBefore = found[s].count;
        share.written += WriteLists(lower, work, share.stopped, share.end, share.marks,
                                    lists + share.at + share.written, first, &found[s]);
        if (found[s].tooMany) {
            *tooMany = true;
            return 0;
        }
        for (int32_t j = share.stopped; j < share.end; ++j) first[j + 1] += shift;
        for (size_t i = farBefore; i < found[s].count; ++i)
            found[s].entries->data[i].entry += shift;
    }
    if (CancelRequested(work->control)) return -1;
    // Every share behind the one before it; its offsets and far entries follow.
    at = 0;
    for (int s = 0; s < count; ++s) {
        to[s] = at;
        at += shares[s].written;
    }
    MoveShares(lists, shares, count, to);
    ForShares(count, count, [&](int32_t s, int32_t, int) {
        const uint32_t shift = static_cast<uint32_t>(to[s]);
        if (shift == 0) return;
        for (int32_t j = shares[s].begin; j < shares[s].end; ++j) first[j + 1] += shift;
        for (size_t i = 0; i < found[s].count; ++i) found[s].entries->data[i].entry += shift;
    });
    // The room past the lists goes back for the arrays that follow.
    room->Shrink(first[upperCount]);
    if constexpr (!std::is_same_v<Entry, int32_t>) {
        // Each share's entries come before the next one's: the far ones stay in order.
        if (!far->Fit(farEntries() + 1)) return -1;
        size_t next = 0;
        for (int s = 0; s < count; ++s)
            for (size_t i = 0; i < found[s].count; ++i)
                far->data[next++] = found[s].entries->data[i];
        upper->far = far->data;
        upper->farCount = static_cast<uint32_t>(next);
        work->farListed += next;
    }
    return 0;
}

}  // namespace

template <typename Level>
int ConnectNextLevel(const Level* lower, RegionLevel* upper, RegionArrays* arrays,
                     PyramidWork* work) {
    const int32_t upperCount = upper->count;
    ListShare shares[kMostShares];
    const int count = CutIntoShares(work, upperCount, shares);
    for (int s = 0; s < count; ++s) {
        ListShare& share = shares[s];
        const int32_t base = std::max(share.begin - kMarkReach, int32_t{0});
        const int32_t limit = static_cast<int32_t>(std::min(
            static_cast<int64_t>(share.end) + kMarkReach, static_cast<int64_t>(upperCount)));
        // Room for one mark at least, so that an empty share has an array to point at.
        const size_t size = static_cast<size_t>(std::max(limit - base, int32_t{1}));
        if (!work->mark[s].Fit(size)) {
            ConsoleLine("nouveau_nivau : Cannot allocate neighborhood\n");
            return -1;
        }
        share.marks = {work->mark[s].data, base, static_cast<uint32_t>(size)};
    }
    ForShares(count, count, [&](int32_t s, int32_t, int) {
        ForSpans(shares[s].begin, shares[s].end, work->control, [&](int32_t from, int32_t to) {
            shares[s].most += LongestLists(lower, work, from, to);
        });
    });
    if (CancelRequested(work->control)) return -1;
    // The first levels' lists, the largest arrays of a run, take half the room in 16 bits.
    // Small levels stay in 32 bits, where the room saved is nil.
    bool wide = work->wideLists || upperCount < kParallelVertices;
    upper->far = nullptr;
    upper->farCount = 0;
    int status = 0;
    if (!wide) {
        status = WriteAllLists(lower, upper, &arrays->narrowNeighbours, &arrays->far, work, shares,
                               count, &wide);
        work->wideLists = wide;
    }
    if (status == 0 && wide) {
        arrays->narrowNeighbours.Release();
        arrays->far.Release();
        for (int s = 0; s < count; ++s) work->farFound[s].Release();
        bool tooMany = false;  // never set: every entry fits in 32 bits
        status = WriteAllLists(lower, upper, &arrays->neighbours, &arrays->far, work, shares, count,
                               &tooMany);
    }
    if (status < 0) {
        if (!CancelRequested(work->control))
            ConsoleLine("nouveau_nivau : Cannot allocate neighborhood\n");
        return -1;
    }
    if (wide) {
        upper->neighbours = arrays->neighbours.data;
        upper->narrowNeighbours = nullptr;
    } else {
        arrays->neighbours.Release();
        upper->neighbours = nullptr;
        upper->narrowNeighbours = arrays->narrowNeighbours.data;
    }
    for (Scratch<FarListEntry>& found : work->farFound) found.Release();
    if (!arrays->active.Fit(upper->first[upperCount])) {
        ConsoleLine("nouveau_nivau : Cannot allocate edges\n");
        return -1;
    }
    upper->active = arrays->active.data;
    return 0;
}

template int ConnectNextLevel(const PixelLevel*, RegionLevel*, RegionArrays*, PyramidWork*);
template int ConnectNextLevel(const RegionLevel*, RegionLevel*, RegionArrays*, PyramidWork*);
