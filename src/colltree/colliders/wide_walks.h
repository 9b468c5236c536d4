// Internal: the wide ray walks, over one wide form (Form: ray_walk.h's FourWide, or EightWide
// for processors with AVX2). Included twice by ray_walk.h, once in each form's namespace, so that
// the eight-wide walks are compiled for AVX2 and the four-wide ones are not; hence no include
// guard. Every function and lambda here carries VANTREL_WIDE_WALKS_TARGET, which the includer
// defines: the eight-wide form's target attribute, or nothing.

// The walks count the box tests in a local, which stays in a register across the walk (the
// collider's own counter is written by every triangle hit as well), and add it to the collider's
// count whichever way the walk ends.
struct WideBoxCount {
    RayCollider& c;
    uint32_t tests = 0;
    VANTREL_WIDE_WALKS_TARGET ~WideBoxCount() { c.boxTests += tests; }
};

// The wide walk in the compact trees' positive-first order: lanes in order, each lane's subtree
// whole before the next lane. Every hit, or the first contact. The leaf slots before a node's first
// passing inner lane are tested at once; the walk goes down that lane without keeping it pending,
// and the node's later passing lanes are pushed together. Leaf slots of one node that come off the
// stack one after the other are tested together, as they would be one after the other.
//
// The node loop makes no call and tests no triangle: it runs until a batch of leaf slots is due
// (or the stack needs room), and the slots are tested after it. The triangle tests need every
// vector register, which a loop around both would have kept the ray's slab terms out of; the inner
// loop keeps them in registers and reloads them once a batch.
template <bool Segment, Leaves Mode, typename Form>
VANTREL_WIDE_WALKS_TARGET void wideWalkInOrder(RayCollider& c, const WideTree& tree, GrowableArray* leaves) {
    using Node = typename Form::Node;
    const WideRay r = wideRayFor(c, tree, Segment);
    constexpr uint32_t kLaneMask = Form::kLanes - 1;
    const Node* const nodes = Form::nodes(tree);
    WideStack stack;
    uint32_t* bottom = stack.bottom();
    uint32_t* top = bottom;
    uint32_t* room = stack.room(Form::kLanes);
    const bool firstContact = (c.flags & COLLIDER_FIRST_CONTACT) != 0;
    auto onHit = [&](float) VANTREL_WIDE_WALKS_TARGET { return firstContact; };
    const typename Form::Slab slab = Form::slabFor(r);
    const float limit = r.limit;
    // The four-wide terms for the run nodes of grouped leaves.
    WideSlab runSlab;
    if constexpr (Mode != Leaves::TRIANGLES) runSlab = wideSlabFor(r);
    const WideTriangleRay triangleRay = wideTriangleRayFor(c);
    WideBoxCount boxTests{c};
    *top++ = 0;  // the root
    for (;;) {
        // An entry off the stack: leaf slots to test, or a node to walk down from, along each
        // node's first passing inner lane, until a node passes leaf slots (which come before the
        // rest) or none but leaf slots.
        unsigned lanes = 0;  // the leaf slots due, of node owner
        uint32_t owner = 0;
        if (top == bottom) return;
        const uint32_t ref = *--top;
        if (ref & WIDE_LEAF) {
            // The same node's leaf slots next on the stack join this one.
            lanes = 1u << (ref & kLaneMask);
            while (top != bottom && ((top[-1] ^ ref) >> Form::kLaneBits) == 0) lanes |= 1u << (*--top & kLaneMask);
            owner = (ref & ~WIDE_LEAF) >> Form::kLaneBits;
        } else {
            uint32_t current = ref;
            for (;;) {
                // A node pushes at most as many words as it has lanes: its later passing lanes, and
                // its first inner lane when leaf slots come before it (below).
                if (top > room) {
                    owner = current;  // to be tested once the stack has grown
                    break;
                }
                const Node& node = nodes[current];
                float entry[Form::kLanes];
                const unsigned mask = Form::lanes(node, slab, limit, entry);
                boxTests.tests += Form::laneCount(node);
                const unsigned inner = mask & ~Form::leafLanes(node);
                if constexpr (requires { Form::kLeafRecords; }) Form::prefetchLeaves(tree, node, mask & ~inner);
                if (!inner) {
                    // Only leaf slots passed: after them, the stack.
                    if (mask) {
                        lanes = mask;
                        owner = current;
                        break;
                    }
                    // None: a node next on the stack is walked down from at once.
                    if (top == bottom) return;
                    if (top[-1] & WIDE_LEAF) break;
                    current = *--top;
                    continue;
                }
                const uint32_t first = uint32_t(__builtin_ctz(inner));
                if (const unsigned rest = mask & ~((2u << first) - 1)) {
                    top = Form::pushLanes(node, current, rest, top);
                    if (!(top[-1] & WIDE_LEAF)) Form::prefetch(nodes, top[-1]);
                }
                // The passing leaf slots before the first passing inner lane come before it: the
                // lane waits on the stack.
                const unsigned leading = mask & ((inner & (0u - inner)) - 1);
                const uint32_t next = node.child[first];
                if (leading) {
                    *top++ = next;
                    lanes = leading;
                    owner = current;
                    break;
                }
                current = next;
            }
        }
        if (!lanes) {
            // Leaf slots next on the stack, or a node the stack has no room for yet.
            if (top > room) {
                top = stack.grow(top);
                if (!top) return;
                bottom = stack.bottom();
                room = stack.room(Form::kLanes);
                *top++ = owner;
            }
            continue;
        }
        // The leaf slots `lanes` of one node, in lane order.
        const WideLeafWords words = Form::leafWords(tree, owner, nodes[owner]);
        if constexpr (Mode == Leaves::TRIANGLES) {
            if (wideTriangleLanes<Segment>(c, triangleRay, tree, words, lanes, onHit)) return;
        } else if constexpr (requires { Form::kLeafRecords; }) {
            for (; lanes; lanes &= lanes - 1) {
                if (Form::template testLeaf<Segment>(c, nullptr, leaves, tree, r, r.limit, slab, runSlab, triangleRay,
                                                     words.child[__builtin_ctz(lanes)], onHit))
                    return;
            }
        } else {
            for (; lanes; lanes &= lanes - 1) {
                if (wideSlot<Segment>(c, nullptr, leaves, tree, runSlab, r.limit, words,
                                      uint32_t(__builtin_ctz(lanes))))
                    return;
            }
        }
    }
}

// The wide walk nearest lane first, for the closest hit: a node's leaf slots are tested as soon as
// the node is (the order of hits does not change the nearest, and a tie reruns the walk in order),
// and lanes the ray enters beyond the nearest hit so far are skipped (see NearestState::beyond).
// As in the in-order walk, the node loop makes no call: it runs until a node passes leaf slots,
// which are tested after it, before that node's inner lanes are taken.
template <bool Segment, Leaves Mode, typename Form>
VANTREL_WIDE_WALKS_TARGET void wideWalkNearest(RayCollider& c, NearestState& s, const WideTree& tree, const WideRay& r,
                                               GrowableArray* leaves) {
    using Node = typename Form::Node;
    const Node* const nodes = Form::nodes(tree);
    // Pending lanes as pairs of words: the node, then the bits of its entry distance.
    WideStack stack;
    uint32_t* bottom = stack.bottom();
    uint32_t* top = bottom;
    uint32_t* room = stack.room(2 * Form::kLanes);
    auto onHit = [&](float distance) VANTREL_WIDE_WALKS_TARGET {
        s.noteHit(distance);
        return false;
    };
    const typename Form::Slab slab = Form::slabFor(r);
    // The four-wide terms for the run nodes of grouped leaves.
    WideSlab runSlab;
    if constexpr (Mode != Leaves::TRIANGLES) runSlab = wideSlabFor(r);
    const WideTriangleRay triangleRay = wideTriangleRayFor(c);
    WideBoxCount boxTests{c};
    // NearestState::beyond(entry) is entry > cut (cut is infinite before the first hit), and the
    // boxes are tested up to the lesser of the ray's limit and cut; both change only with a hit.
    float cut = std::numeric_limits<float>::infinity();
    float limit = r.limit;
    // The inner lanes `inner` of node that the ray enters before cut, farthest first onto the
    // stack; the nearest becomes current. False when there is none.
    auto descend = [&](const Node& node, unsigned inner, const float* entry, uint32_t& current)
        __attribute__((always_inline)) VANTREL_WIDE_WALKS_TARGET {
        uint32_t order[Form::kLanes];
        float entries[Form::kLanes];
        int count = 0;
        for (; inner; inner &= inner - 1) {
            const uint32_t k = uint32_t(__builtin_ctz(inner));
            const float e = entry[k];
            if (e > cut) continue;
            int at = count++;
            for (; at > 0 && entries[at - 1] < e; --at) {
                order[at] = order[at - 1];
                entries[at] = entries[at - 1];
            }
            order[at] = node.child[k];
            entries[at] = e;
        }
        if (count == 0) return false;
        for (int i = 0; i + 1 < count; ++i) {
            Form::prefetch(nodes, order[i]);
            top[0] = order[i];
            std::memcpy(top + 1, &entries[i], sizeof(float));
            top += 2;
        }
        current = order[count - 1];
        return true;
    };
    // The next pending node the ray enters before cut; false when there is none.
    auto popNext = [&](uint32_t & current) __attribute__((always_inline)) VANTREL_WIDE_WALKS_TARGET {
        for (;;) {
            if (top == bottom) return false;
            top -= 2;
            float e;
            std::memcpy(&e, top + 1, sizeof(float));
            if (e > cut) continue;
            current = top[0];
            return true;
        }
    };
    uint32_t current = 0;
    for (;;) {
        const Node* node;
        float entry[Form::kLanes];
        unsigned mask = 0, leafLanes = 0, hitLeaves = 0;
        for (;;) {
            // Room for the node's lanes; the stack grows outside this loop, which makes no call.
            if (top > room) break;
            node = &nodes[current];
            mask = Form::lanes(*node, slab, limit, entry);
            boxTests.tests += Form::laneCount(*node);
            leafLanes = Form::leafLanes(*node);
            hitLeaves = mask & leafLanes;
            if (hitLeaves) {
                if constexpr (requires { Form::kLeafRecords; }) Form::prefetchLeaves(tree, *node, hitLeaves);
                break;
            }
            if (!descend(*node, mask & ~leafLanes, entry, current) && !popNext(current)) return;
        }
        if (!hitLeaves) {
            top = stack.grow(top);
            if (!top) return;
            bottom = stack.bottom();
            room = stack.room(2 * Form::kLanes);
            continue;
        }
        const WideLeafWords words = Form::leafWords(tree, current, *node);
        if constexpr (Mode == Leaves::TRIANGLES) {
            wideTriangleLanes<Segment>(c, triangleRay, tree, words, hitLeaves, onHit);
        } else if constexpr (requires { Form::kLeafRecords; }) {
            // Each leaf decided on its record up to the limit its lane was tested to.
            for (unsigned l = hitLeaves; l; l &= l - 1)
                Form::template testLeaf<Segment>(c, &s, leaves, tree, r, limit, slab, runSlab, triangleRay,
                                                 words.child[__builtin_ctz(l)], onHit);
        } else {
            for (unsigned l = hitLeaves; l; l &= l - 1)
                wideSlot<Segment>(c, &s, leaves, tree, runSlab, r.limit, words, uint32_t(__builtin_ctz(l)));
        }
        if (s.hit) {
            cut = s.nearest + s.nearest * 1e-5f;
            limit = collider_walk::lesserOf(r.limit, cut);
        }
        if (!descend(*node, mask & ~leafLanes, entry, current) && !popNext(current)) return;
    }
}

// A wide query in Form for the collider's settings: nearest first for the closest hit, positive
// first otherwise or to decide a tie.
// (The walks' names are in parentheses: argument-dependent lookup would find the other form's too.)
template <Leaves Mode, typename Form>
VANTREL_WIDE_WALKS_TARGET void wideQuery(RayCollider& c, const WideTree& tree, bool segment, GrowableArray* leaves) {
    auto inOrder = [&]() VANTREL_WIDE_WALKS_TARGET {
        if (segment)
            (wideWalkInOrder<true, Mode, Form>)(c, tree, leaves);
        else
            (wideWalkInOrder<false, Mode, Form>)(c, tree, leaves);
    };
    if (!c.closestHit || (c.flags & COLLIDER_FIRST_CONTACT)) {
        inOrder();
        return;
    }
    const WideRay r = wideRayFor(c, tree, segment);
    NearestState s;
    if (segment)
        (wideWalkNearest<true, Mode, Form>)(c, s, tree, r, leaves);
    else
        (wideWalkNearest<false, Mode, Form>)(c, s, tree, r, leaves);
    if (!s.tie || !c.hitList) return;
    c.hitList->reset();
    c.hits = 0;
    c.flags &= ~COLLIDER_CONTACT;
    if (leaves) leaves->reset();
    inOrder();
}

// The entries of Form's queries, for walkRayQuery (compiled for any processor), which calls the
// in-order walks itself: a call less on every first-contact ray.
template <Leaves Mode, typename Form>
struct WideWalks {
    using InOrder = void (*)(RayCollider&, const WideTree&, GrowableArray*);
    static constexpr InOrder inOrderRay = &(wideWalkInOrder<false, Mode, Form>);
    static constexpr InOrder inOrderSegment = &(wideWalkInOrder<true, Mode, Form>);
    static constexpr void (*query)(RayCollider&, const WideTree&, bool, GrowableArray*) = &(wideQuery<Mode, Form>);
};
