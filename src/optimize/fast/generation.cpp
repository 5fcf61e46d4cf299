// generation.cpp - drawing and scoring one generation of the fast search.
//
// In reading order: runGeneration draws the parents in order
// (drawParents, drawParent: drawOffspring, drawJob), guessing at the age
// limit (startGuess, settleGuess), while the workers score the jobs
// (scoreJob: parentCache, offerBest); finishGeneration draws ahead while
// the last jobs are scored, and the results make the next population.
// The sections, in the file's order:
//   Scoring a job (on the workers)        scoreJob, parentCache, offerBest
//   Drawing jobs (on the drawing thread)  drawJob, drawOffspring, newMember
//   Starting the search                   startSearch
//   The guess at the age limit            startGuess, settleGuess
//   One generation                        drawParent, drawParents,
//                                         finishGeneration, runGeneration
#include "optimize/fast/generation.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "inventory.h"
#include "options.h"
#include "sites.h"
#include "randomengine.h"

// [SECTION] Scoring a job (on the workers)

// Asking for more threads than this gains nothing and could exhaust the
// system's threads.
static const unsigned maxWorkers = 512;

static void applyExchanges(Setup& setup, const Exchange* first, const Exchange* last) {
    for (const Exchange* x = first; x != last; x++) std::swap(setup[x->first], setup[x->second]);
}

// Keeps the job's best offspring for its parent if it beats what other
// jobs of the parent found, or equals it and was drawn earlier.
static void offerBest(ParentBest& best, double score, uint32_t offspring, const Exchange* first,
                      const Exchange* last) {
    std::lock_guard<std::mutex> hold(best.lock);
    if (best.found && !(score > best.score || (score == best.score && offspring < best.offspring)))
        return;
    best.found = true;
    best.score = score;
    best.offspring = offspring;
    best.exchanges.assign(first, last);
}

// The evaluation cache of parent k: its own, built once per version, or
// for members past maxMemberCaches the worker's, built once per version.
// A member's own cache still holds its previous version, of which an
// improved member is an offspring, so it is updated rather than built.
static const EvalCache& parentCache(FastSearch& s, size_t k, WorkerMemory& wm) {
    const Member& parent = s.population[k];
    if (k < maxMemberCaches) {
        MemberCache& mc = s.memberCaches[k];
        std::lock_guard<std::mutex> hold(mc.lock);
        if (mc.builtFor != parent.version) {
            updateEvalCache(s.net, parent.setup, mc.cache, wm.scratch);
            mc.builtFor = parent.version;
        }
        return mc.cache;
    }
    if (wm.cacheOf != parent.version) {
        buildEvalCache(s.net, parent.setup, wm.cache, wm.scratch);
        wm.cacheOf = parent.version;
    }
    return wm.cache;
}

// Scores the job's offspring in drawing order from the parent's cache;
// the first with the highest score above the parent's is offered.
static void scoreJob(FastSearch& s, uint64_t job, unsigned worker) {
    const OffspringJob& j = s.slots[job % s.slots.size()];
    JobHeader header;
    std::memcpy(&header, j.data.words.get(), sizeof header);
    size_t parentIndex = static_cast<size_t>(header.parent);
    const Member& parent = s.population[parentIndex];
    WorkerMemory& wm = s.workers[worker];
    const EvalCache& cache = parentCache(s, parentIndex, wm);
    wm.child = parent.setup;
    double best = parent.score;
    size_t bestOffspring = 0, begin = 0;
    bool improved = false;
    const Exchange* x = reinterpret_cast<const Exchange*>(j.data.words.get() + jobHeaderWords);
    const uint32_t* ends = j.data.words.get() + jobHeaderWords + 2 * header.exchangeCount;
    for (size_t o = 0; o < header.offspring; o++) {
        size_t end = ends[o];
        wm.touched.clear();
        for (size_t e = begin; e < end; e++) {
            std::swap(wm.child[x[e].first], wm.child[x[e].second]);
            wm.touched.push_back(x[e].first);
            wm.touched.push_back(x[e].second);
        }
        double score;
        // Offspring that certainly score at most best could never be taken.
        if (scoreChildAbove(s.net, cache, wm.child, wm.touched, wm.scratch, best, score) ==
                childScored &&
            score > best) {
            best = score;
            bestOffspring = o;
            improved = true;
        }
        for (size_t e = end; e > begin; e--) std::swap(wm.child[x[e - 1].first], wm.child[x[e - 1].second]);
        begin = end;
    }
    ParentBest& pb = s.bests[parentIndex];
    if (improved) {
        size_t first = bestOffspring == 0 ? 0 : ends[bestOffspring - 1];
        offerBest(pb, best, header.firstOffspring + static_cast<uint32_t>(bestOffspring), x + first,
                  x + ends[bestOffspring]);
    }
    pb.jobsLeft.fetch_sub(1);
    s.slotDone[job % s.slots.size()].store(job + 1);
}

// [SECTION] Drawing jobs (on the drawing thread)

// Copies count words to a slot without reading its lines first. A slot
// was last read by a worker on another core; ordinary stores had to take
// each line back from that core's cache, and with 15 threads the drawing
// thread spent a third longer per generation (5.9 against 4.3 million
// clock ticks). Streaming stores skip that. The slot's memory is only
// replaced, never reallocated in place, so it stays 16-byte aligned.
// Alone, the drawing thread scores the job at once and wants it cached.
static_assert(sizeof(Exchange) == 2 * sizeof(uint32_t), "an exchange is two words");
static void streamWords(uint32_t* out, const uint32_t* words, size_t count, bool streaming) {
    if (!streaming) {
        std::memcpy(out, words, count * sizeof(uint32_t));
        return;
    }
#if defined(__x86_64__)
    size_t k = 0;
    if (reinterpret_cast<uintptr_t>(out) % 16 == 0)
        for (; k + 4 <= count; k += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k)));
    for (; k < count; k++) _mm_stream_si32(reinterpret_cast<int*>(out + k), static_cast<int>(words[k]));
#else
    std::memcpy(out, words, count * sizeof(uint32_t));
#endif
}

// The job's words are the header and exchanges (drawn after room for the
// header) and then the ends.
static void copyToSlot(SlotWords& slot, const std::vector<Exchange>& drawn,
                       const std::vector<uint32_t>& ends, bool streaming) {
    size_t first = 2 * drawn.size(), count = first + ends.size();
    if (slot.capacity < count) {
        slot.capacity = count + count / 2 + 64;
        slot.words.reset(new uint32_t[slot.capacity]);
    }
    streamWords(slot.words.get(), reinterpret_cast<const uint32_t*>(drawn.data()), first, streaming);
    streamWords(slot.words.get() + first, ends.data(), ends.size(), streaming);
#if defined(__x86_64__)
    if (streaming) _mm_sfence();
#endif
}

// Draws the offspring first .. first + count - 1 of parent k of
// generation `generation` into the next slot, once its previous job is
// done, and publishes the job unless it belongs to the next generation.
static void drawJob(FastSearch& s, size_t k, uint32_t first, uint32_t count, uint32_t generation) {
    // Room for the header first, so the words go to the slot in one piece.
    static_assert(jobHeaderWords % 2 == 0, "the header is whole exchanges");
    const size_t headerExchanges = jobHeaderWords / 2;
    s.drawn.resize(headerExchanges);
    s.drawnEnds.clear();
    // Every setup is an arrangement of the inventory list.
    const Setup& setup = s.inventoryList;
    for (uint32_t o = 0; o < count; o++) {
        // As the plain search: an empty setup (no sites, no probes) is
        // not mutated, and fewer than two sites draw nothing.
        if (!setup.empty()) {
            assert(!setup.empty());
            assert(setup.size() >= sites.size());
            if (s.net.n >= 2) drawsMutation(s.draws, s.net.n, s.partners, s.drawn);
        }
        s.drawnEnds.push_back(static_cast<uint32_t>(s.drawn.size() - headerExchanges));
    }
    uint64_t job = s.jobs;
    size_t slot = job % s.slots.size();
    // A slot last used before the generation under way is free: every
    // generation ends with all its jobs done. Only a ring smaller than two
    // generations' jobs waits, and reads the worker's line, here.
    if (job >= s.slots.size() && s.slotGeneration[slot] >= s.generation) {
        uint64_t previous = job - s.slots.size();
        helpUntil(s.pool, [&] { return s.slotDone[slot].load() == previous + 1; });
    }
    s.slotGeneration[slot] = generation;
    JobHeader header{k, first, count, static_cast<uint32_t>(s.drawn.size() - headerExchanges),
                     {0, 0, 0}};
    std::memcpy(s.drawn.data(), &header, sizeof header);
    copyToSlot(s.slots[slot].data, s.drawn, s.drawnEnds, s.workers.size() > 1);
    s.jobs = job + 1;
    if (generation != s.generation || s.guess.active) return;
    publishJobs(s.pool, s.jobs);
    // Alone, score right away, while the parent's cache and the words are
    // in the cache.
    if (s.workers.size() == 1) finishJobs(s.pool);
}

static size_t jobsPerParent() {
    return static_cast<size_t>((uint64_t(settings.offsprings) + offspringPerJob - 1) / offspringPerJob);
}

// Draws all offspring of parent k of generation `generation`.
static void drawOffspring(FastSearch& s, size_t k, uint32_t generation) {
    uint32_t offsprings = settings.offsprings;
    // Alone, this thread scores the offspring as soon as they are drawn:
    // the parent's cache, out of the processor's caches since the last
    // generation (200 caches of about 25 KB), is fetched meanwhile. One
    // thread, 400 iterations, median of 10 runs alternated: 2.56 against
    // 2.69 s.
    if (s.workers.size() == 1 && k < maxMemberCaches) prefetchEvalCache(s.memberCaches[k].cache);
    for (uint64_t first = 0; first < offsprings; first += offspringPerJob)
        drawJob(s, k, static_cast<uint32_t>(first),
                static_cast<uint32_t>(std::min<uint64_t>(offspringPerJob, offsprings - first)), generation);
}

// Readies a parent's best for the next generation. Done while the results
// are read, when the line is at hand, rather than as the parent's jobs are
// drawn: there it cost the drawing thread a cache miss per parent.
static void readyBest(ParentBest& best) {
    best.found = false;
    best.replaced = false;
    best.jobsLeft.store(static_cast<uint32_t>(jobsPerParent()));
}

static void newMember(FastSearch& s, Member& member) {
    WorkerMemory& wm = s.workers[0];
    member.setup = drawsRandomSetup(s.draws, s.inventoryList);
    buildEvalCache(s.net, member.setup, wm.cache, wm.scratch);
    wm.cacheOf = ~0ull;
    member.score = wm.cache.score;
    member.age = 0;
    member.version = ++s.versions;
}

// [SECTION] Starting the search

void startSearch(FastSearch& s) {
    s.net = evalNetwork(settingsWeights());
    s.inventoryList = inventory;
    s.rate = rateTest(settings.mutation);
    if (s.net.n >= 2) s.partners = partnerDraws(s.net.n, inventory.size());
    size_t count = settings.population;
    s.population.resize(count);
    s.next.resize(count);
    s.bests.reset(new ParentBest[count]);
    for (size_t k = 0; k < count; k++) readyBest(s.bests[k]);
    s.memberCaches.reset(new MemberCache[std::min(count, maxMemberCaches)]);
    unsigned threads = std::min(workerCount(settings.threads), maxWorkers);
    // Producers scan the stream ahead only where hits are sparse: their
    // records grow with the rate.
    unsigned producers = s.rate.below <= (1ull << 60) ? drawProducers(threads) : 0;
    drawsStart(s.draws, randomEngine, s.rate, s.partners, producers);
    FastSearch* search = &s;
    // Threads the system refuses leave fewer workers (jobs are published
    // only below, so the workers have nothing to read before then).
    unsigned workers = startPool(s.pool, threads - producers, [search](uint64_t job, unsigned worker) {
        scoreJob(*search, job, worker);
    });
    warnThreadShortfall(threads, workers + static_cast<unsigned>(s.draws.producers.threads.size()));
    s.workers.resize(workers);
    // Enough slots for two generations' jobs (within reason), so that the
    // drawing thread need not check that a slot's job is done.
    size_t jobsPerGeneration = count * jobsPerParent();
    s.slots.resize(std::max<size_t>(4 * workers + 4, std::min<size_t>(2 * jobsPerGeneration, 2048)));
    s.slotGeneration.assign(s.slots.size(), 0);
    s.slotDone.reset(new std::atomic<uint64_t>[s.slots.size()]);
    for (size_t i = 0; i < s.slots.size(); i++) s.slotDone[i].store(0);
    for (size_t k = 0; k < count; k++) newMember(s, s.population[k]);
}

// [SECTION] The guess at the age limit

// A parent at the age limit is replaced unless one of its offspring beats
// it, which its scores only tell later. With workers the drawing thread
// does not wait for them (that was 4 to 10% of a 15-thread search): it
// guesses that the parent is replaced, as almost every one is, draws the
// replacement and goes on drawing, holding back the jobs it draws until
// the scores are in. A wrong guess puts the stream back and draws again
// from the parent after the one at the limit.
const size_t guessHolds = ~size_t(0);

// Whether parent k, at the age limit and with its offspring scored, is
// replaced: none of them beat it (a NaN score equals nothing, so it never
// ages into a replacement, as in the plain search).
static bool replacedAtLimit(const FastSearch& s, size_t k) {
    const Member& parent = s.population[k];
    return !s.bests[k].found && parent.score == parent.score;
}

// Draws the replacement of parent k on the guess that it is replaced.
static void startGuess(FastSearch& s, size_t k) {
    s.guess.active = true;
    s.guess.parent = k;
    s.guess.firstJob = s.jobs;
    drawsMark(s.draws, s.guess.mark);
    newMember(s, s.next[k]);
}

// Settles the guess once its parent's offspring are scored, waiting for
// them if asked to; returns the parent to draw next when the guess was
// wrong, guessHolds when it held (or is still open).
static size_t settleGuess(FastSearch& s, bool wait) {
    ParentBest& best = s.bests[s.guess.parent];
    if (!wait && best.jobsLeft.load() != 0) return guessHolds;
    helpUntil(s.pool, [&] { return best.jobsLeft.load() == 0; });
    s.guess.active = false;
    if (replacedAtLimit(s, s.guess.parent)) {
        best.replaced = true;
        publishJobs(s.pool, s.jobs);
        return guessHolds;
    }
    s.jobs = s.guess.firstJob;  // the held jobs are drawn again
    drawsRewind(s.draws, s.guess.mark);
    return s.guess.parent + 1;
}

// [SECTION] One generation

// Draws parent k's offspring, and at the age limit its replacement unless
// one of them beat the parent; returns the parent to draw next.
static size_t drawParent(FastSearch& s, size_t k) {
    if (s.guess.active) {
        // Held jobs must never be overwritten: settle the guess before the
        // ring could come round to them.
        size_t held = static_cast<size_t>(s.jobs - s.guess.firstJob);
        size_t next = settleGuess(s, held + jobsPerParent() > s.slots.size());
        if (next != guessHolds) return next;
    }
    drawOffspring(s, k, s.generation);
    const Member& parent = s.population[k];
    if (settings.age <= 0 || parent.age + 1 <= settings.age) return k + 1;
    if (s.guess.active) {  // one guess at a time
        size_t next = settleGuess(s, true);
        if (next != guessHolds) return next;
    }
    if (s.workers.size() > 1) {
        startGuess(s, k);
        return k + 1;
    }
    // Alone, the scores are in already.
    if (replacedAtLimit(s, k)) {
        newMember(s, s.next[k]);
        s.bests[k].replaced = true;
    }
    return k + 1;
}

// Draws the generation's parents from `first` on, settling the last guess.
static void drawParents(FastSearch& s, size_t first) {
    size_t k = first, count = s.population.size();
    for (;;) {
        while (k < count) k = drawParent(s, k);
        if (!s.guess.active) return;
        k = settleGuess(s, true);
        if (k == guessHolds) return;
    }
}

// Whether parent k's draws in the next generation are already known: only
// a parent at the age limit draws more (its replacement), once its
// offspring are scored, and parent k cannot reach the limit there if two
// more generations keep it below.
static bool drawsKnownAhead(const FastSearch& s, size_t k) {
    if (settings.age <= 0) return true;
    return static_cast<int64_t>(s.population[k].age) + 2 <= settings.age;
}

// Waits for the generation's last jobs, drawing the next generation's
// first parents meanwhile instead of only scoring: the drawing thread
// limits a search with many workers, and it stood still for 5% of such a
// search here. Their jobs are published when the next generation starts.
// Nothing is drawn ahead for the last generation; when a stop ends the
// search before the next one, the engine is put back where it stood
// before the draws ahead.
static void finishGeneration(FastSearch& s) {
    uint64_t target = s.jobs;
    size_t count = s.population.size();
    // The jobs drawn ahead wait unpublished, so the ring must hold them
    // next to the generation's own.
    bool roomAhead = 2 * count * jobsPerParent() <= s.slots.size();
    if (s.workers.size() > 1 && s.generation < settings.iterations && roomAhead) {
        drawsMark(s.draws, s.beforeAhead);
        while (s.pool.finished.load(std::memory_order_acquire) < target && s.drawnAhead < count &&
               drawsKnownAhead(s, s.drawnAhead))
            drawOffspring(s, s.drawnAhead++, s.generation + 1);
    }
    finishJobs(s.pool);
}

uint32_t runGeneration(FastSearch& s) {
    s.generation++;
    wakeWorkers(s.pool);
    publishJobs(s.pool, s.jobs);  // those drawn ahead
    size_t count = s.population.size();
    size_t first = s.drawnAhead;
    s.drawnAhead = 0;
    drawParents(s, first);
    finishGeneration(s);
    uint32_t killed = 0;
    for (size_t k = 0; k < count; k++) {
        ParentBest& best = s.bests[k];
        Member& parent = s.population[k];
        if (best.found) {
            Member& winner = s.next[k];
            winner.setup = parent.setup;
            applyExchanges(winner.setup, best.exchanges.data(),
                           best.exchanges.data() + best.exchanges.size());
            winner.score = best.score;
            winner.age = 0;
            winner.version = ++s.versions;
        } else if (best.replaced) {
            killed++;
        } else {
            int32_t age = parent.age;
            // A NaN score equals nothing, so it never ages (as the plain search).
            if (parent.score == parent.score && settings.age > 0) age = parent.age + 1;
            std::swap(s.next[k], parent);
            s.next[k].age = age;
        }
        readyBest(best);
    }
    std::swap(s.population, s.next);
    return killed;
}

void endSearch(FastSearch& s) {
    stopPool(s.pool);
    if (s.drawnAhead > 0) markToEngine(s.beforeAhead.mark, randomEngine);
    else drawsToEngine(s.draws, randomEngine);
    drawsStop(s.draws);
}
