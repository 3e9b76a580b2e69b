# A recovery atlas of fit_ddm: many true parameter sets over the plausible
# range, each simulated by the exact sampler at 500 and at 2000 trials,
# designs with the drift by a strength factor and the boundary by an
# instruction, and data with contaminant trials fitted with a fixed and a
# free contaminant share; then (their cases numbered after those) data
# censored by a response deadline, data with one wild time, and small
# data sets on the ridge between Ter and st. Every data set is fitted at
# s = 0.1 and again at s = 1 (a, v, z, eta, sz ten times larger, the same
# likelihood), and searched by the careful search of
# bench/careful-search.R from the truth, both fits' estimates and random
# starts. Per data set: convergence and message, the log-likelihood short
# of the search at either s, the difference between the two fits, the
# estimates against the truth in standard errors, each fit's seconds and
# warnings, whether the search ended at its box; and the Wald (and, on a
# subset, profile) coverage of every parameter.
#
# The designs (designs= takes their kinds):
#   single       the space-filling sets and six by hand, 500 and 2000 trials
#   conditions   drift by strength or boundary by instruction, 500 and 2000
#   contaminant  2-5% contaminants, share fixed at 0.05 or free in [0, 0.1]
#   censored     20-50% of the trials after a response deadline, 800 and
#                2000 trials: the deadline one number (a quantile of the
#                simulated times, or 0.7 s) or a column of two levels
#                alternating, every tenth trial without one; the censored
#                trials' times NA (or, with their response kept, every
#                other one kept after the deadline), their responses kept
#                or NA. One set (noiseless) has a likelihood that may rise
#                without bound towards a limit without noise, where the
#                fit should not converge.
#   wild         one time of 400 or 2000 replaced by 2000 s or 60 s, fitted
#                without contaminants, with a share fixed at 0.02 and free
#                in [0, 0.1]
#   ridge        300 trials, st 0.15-0.3, eta = sz = 0, Ter up to 0.82,
#                every parameter free
# At the default 60 sets the cases are 1-160 (the first three kinds),
# censored 161-176, wild 177-200, ridge 201-208 (`list` prints them).
#
# Usage (from the repository root):
#   VELKOR_LIB=build/lib Rscript bench/fit-atlas.R [sets] [cores] [options]
# sets: the number of space-filling parameter sets (default 60; six more
# are chosen by hand: upper response the minority, near chance, near
# perfect accuracy; the ids of all later cases move with it); cores:
# parallel workers (default 8). Options:
#   quick        8 sets, 3 random starts, one design of each kind (two
#                censored, one wild, two ridge sets), no profiles (a few
#                minutes)
#   starts=N     random starts of the search (default 10)
#   profile=N    data sets whose s = 0.1 fit gets profile intervals
#                (default 24, spread over the first three kinds; 0 for
#                none)
#   out=DIR      where the CSV files go (default build/atlas)
#   cases=LIST   only these cases (ids as in cases.csv, e.g. cases=1,7-12),
#                to rerun failures
#   designs=LIST only these kinds (single, conditions, contaminant,
#                censored, wild, ridge; old for the first three, new for
#                the last three), e.g. designs=new
#   list         print the cases chosen (id, design, set, n) and stop
#   resume       keep the cases a run cut short has finished (DIR/parts)
# Writes DIR/cases.csv (one row per data set and fit), DIR/estimates.csv
# (one row per coefficient), DIR/failures.csv, and prints the failures and
# markdown tables for the README. A failure is a fit with an error, NaN,
# not converged, short of the search by more than 0.01, or over 20 s
# ("slow"); where the search ended at its box (the likelihood rising
# beyond it) a fit that does not converge is right and one that says it
# converged is a failure. Rscript reads this file as it runs, and
# the workers load the package as they go: neither the script nor the
# library under VELKOR_LIB may change during a run (resume mends a run
# cut short). The first three kinds take about 65 minutes on
# 8 cores for the fits and searches, and 15-30 more for the profiles.
t_start <- proc.time()[["elapsed"]]
args <- commandArgs(TRUE)
opt <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub("^[^=]*=", "", hit[1]) else default
}
positional <- args[!grepl("=", args) & !args %in% c("quick", "resume", "list")]
quick <- "quick" %in% args
sets <- if (length(positional) >= 1) as.integer(positional[1]) else if (quick) 8L else 60L
cores <- if (length(positional) >= 2) as.integer(positional[2]) else 8L
n_random <- as.integer(opt("starts", if (quick) 3L else 10L))
n_profile <- as.integer(opt("profile", if (quick) 0L else 24L))
out_dir <- opt("out", "build/atlas")
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
source("bench/careful-search.R")
RNGkind("Mersenne-Twister", "Inversion", "Rejection")

# ---- The true parameter sets ------------------------------------------

source("bench/atlas-sets.R")
true_sets <- atlas_true_sets(sets)
space <- true_sets$space
hand <- true_sets$hand
if (quick) hand <- hand[c("minority_v", "perfect_upper")]
names(space) <- sprintf("lhs%02d", seq_along(space))
single <- c(space, hand)

# Designs with conditions: per level the drift (strength) or the boundary
# (instruction), the other parameters shared.
cond <- list(
  strength3 = list(by = "v", levels = c(s1 = 0.05, s2 = 0.2, s3 = 0.5),
                   p = c(a = 0.13, z = 0.065, Ter = 0.3, eta = 0.1,
                         sz = 0.03, st = 0.1)),
  strength4neg = list(by = "v", levels = c(s1 = -0.45, s2 = -0.2, s3 = -0.05,
                                           s4 = 0.1),
                      p = c(a = 0.12, z = 0.05, Ter = 0.35, eta = 0.08,
                            sz = 0.02, st = 0.12)),
  strength5 = list(by = "v", levels = c(s1 = -0.1, s2 = 0, s3 = 0.1,
                                        s4 = 0.25, s5 = 0.5),
                   p = c(a = 0.14, z = 0.08, Ter = 0.4, eta = 0, sz = 0.04,
                         st = 0.2)),
  instruction2 = list(by = "a", levels = c(accuracy = 0.16, speed = 0.08),
                      p = c(v = 0.25, z = 0.035, Ter = 0.3, eta = 0.1,
                            sz = 0.02, st = 0.1)),
  instruction3neg = list(by = "a", levels = c(i1 = 0.07, i2 = 0.11,
                                              i3 = 0.18),
                         p = c(v = -0.2, z = 0.03, Ter = 0.45, eta = 0.12,
                               sz = 0, st = 0.15)),
  instruction2chance = list(by = "a", levels = c(accuracy = 0.14, speed = 0.09),
                            p = c(v = 0.03, z = 0.045, Ter = 0.25, eta = 0.05,
                                  sz = 0.03, st = 0)))
if (quick) cond <- cond[c("strength4neg", "instruction2")]

# Contaminated data: a share q of the trials replaced by times uniform
# over the clean data's range with a random response.
contam <- list(
  typical_q3 = list(p = c(a = 0.12, v = 0.25, z = 0.055, Ter = 0.3,
                          eta = 0.1, sz = 0.03, st = 0.1), q = 0.03),
  minority_q5 = list(p = c(a = 0.11, v = -0.2, z = 0.05, Ter = 0.4,
                           eta = 0.05, sz = 0.02, st = 0.15), q = 0.05),
  slow_q2 = list(p = c(a = 0.2, v = 0.15, z = 0.1, Ter = 0.6, eta = 0.15,
                       sz = 0, st = 0.25), q = 0.02),
  chance_q4 = list(p = c(a = 0.09, v = 0.02, z = 0.045, Ter = 0.25,
                         eta = 0, sz = 0.03, st = 0.05), q = 0.04))
if (quick) contam <- contam["minority_q5"]

# Censored data: the trials after a response deadline lose their time
# (those with a kept response keep it on every other such trial, after
# the deadline, which censors it as well) and, where response = "NA",
# their response. The deadline is one number (share: its quantile of the
# simulated times gives that censored share; or deadline, in seconds) or a
# column of per-trial deadlines, two levels alternating (the censored
# shares share - 0.1 and share + 0.1 of the trials with one) and every
# tenth trial without one.
cens <- list(
  # The likelihood may rise without bound towards a limit without noise
  # (a, v and eta to infinity): the fit should then not converge.
  noiseless = list(p = c(a = 0.13, v = 0.1, z = 0.065, Ter = 0.375,
                         eta = 0.08, sz = 0.039, st = 0.15),
                   deadline = 0.7, kind = "number", response = "kept"),
  wide_neg = list(p = c(a = 0.18, v = -0.2, z = 0.1, Ter = 0.3, eta = 0.1,
                        sz = 0.02, st = 0.1),
                  share = 0.3, kind = "number", response = "NA"),
  slow_ter = list(p = c(a = 0.12, v = 0.15, z = 0.05, Ter = 0.6, eta = 0,
                        sz = 0, st = 0.25),
                  share = 0.25, kind = "column", response = "kept"),
  narrow_fast = list(p = c(a = 0.08, v = 0.3, z = 0.04, Ter = 0.25,
                           eta = 0.15, sz = 0.04, st = 0.05),
                     share = 0.4, kind = "column", response = "NA"),
  chance_half = list(p = c(a = 0.14, v = 0.02, z = 0.07, Ter = 0.4,
                           eta = 0.05, sz = 0, st = 0.2),
                     share = 0.5, kind = "number", response = "kept"),
  neg_eta = list(p = c(a = 0.11, v = -0.35, z = 0.06, Ter = 0.35, eta = 0.25,
                       sz = 0.05, st = 0.15),
                 share = 0.22, kind = "column", response = "kept"),
  wide_sz = list(p = c(a = 0.2, v = 0.25, z = 0.09, Ter = 0.45, eta = 0.05,
                       sz = 0.16, st = 0),
                 share = 0.35, kind = "number", response = "NA"),
  low_z = list(p = c(a = 0.15, v = -0.1, z = 0.045, Ter = 0.5, eta = 0.12,
                     sz = 0.03, st = 0.3),
               share = 0.45, kind = "column", response = "NA"))
if (quick) cens <- cens[c("noiseless", "narrow_fast")]

# Ordinary data with one time replaced by a wild one (its response kept),
# fitted without contaminants and with a fixed and a free share.
wild <- list(
  typical_2000s = list(p = c(a = 0.12, v = 0.25, z = 0.055, Ter = 0.3,
                             eta = 0.1, sz = 0.03, st = 0.1), t = 2000),
  typical_60s = list(p = c(a = 0.12, v = 0.25, z = 0.055, Ter = 0.3,
                           eta = 0.1, sz = 0.03, st = 0.1), t = 60),
  neg_2000s = list(p = c(a = 0.16, v = -0.15, z = 0.09, Ter = 0.45,
                         eta = 0.05, sz = 0, st = 0.2), t = 2000),
  neg_60s = list(p = c(a = 0.16, v = -0.15, z = 0.09, Ter = 0.45,
                       eta = 0.05, sz = 0, st = 0.2), t = 60))
if (quick) wild <- wild["typical_2000s"]

# 300 trials with a wide non-decision range and no other variability
# (fitted with every parameter free), where Ter and st trade along a
# ridge of the likelihood.
ridge <- list(
  base = c(a = 0.15, v = 0.08, z = 0.0675, Ter = 0.5, eta = 0, sz = 0, st = 0.2),
  base_neg = c(a = 0.15, v = -0.08, z = 0.0825, Ter = 0.5, eta = 0, sz = 0,
               st = 0.2),
  slow_narrow = c(a = 0.10, v = 0.2, z = 0.05, Ter = 0.8, eta = 0, sz = 0,
                  st = 0.3),
  slow_neg = c(a = 0.12, v = -0.15, z = 0.06, Ter = 0.78, eta = 0, sz = 0,
               st = 0.25),
  slow_wide = c(a = 0.20, v = 0.05, z = 0.1, Ter = 0.82, eta = 0, sz = 0,
                st = 0.15),
  fast_narrow = c(a = 0.08, v = 0.3, z = 0.032, Ter = 0.35, eta = 0, sz = 0,
                  st = 0.2),
  wide_neg = c(a = 0.18, v = -0.18, z = 0.1, Ter = 0.6, eta = 0, sz = 0,
               st = 0.3),
  fast = c(a = 0.11, v = 0.12, z = 0.06, Ter = 0.3, eta = 0, sz = 0, st = 0.15))
if (quick) ridge <- ridge[c("base", "slow_neg")]

# ---- The cases: a data set and the model fitted to it ------------------

cases <- list()
add <- function(...) cases[[length(cases) + 1L]] <<- list(...)
trials <- c(500L, 2000L)
for (i in seq_along(single)) for (n in trials)
  add(design = if (i <= length(space)) "single" else "single-hand",
      set = names(single)[i], n = n, seed = 100000L + 10L * i + (n == 2000L),
      truth = single[[i]], depends = list(), contaminant = 0, q = 0,
      kind = "single")
for (i in seq_along(cond)) for (n in trials) {
  D <- cond[[i]]
  col <- if (D$by == "v") "strength" else "instruction"
  tr <- c(D$p, stats::setNames(D$levels, paste(D$by, names(D$levels), sep = ".")))
  add(design = paste0(D$by, "-by-", col), set = names(cond)[i], n = n,
      seed = 200000L + 10L * i + (n == 2000L), truth = tr,
      depends = stats::setNames(list(col), D$by), contaminant = 0, q = 0,
      cond = D, kind = "conditions")
}
for (i in seq_along(contam)) for (n in trials) for (cm in list(0.05, c(0, 0.1))) {
  C <- contam[[i]]
  tr <- C$p
  if (length(cm) == 2L) tr <- c(tr, contaminant = C$q)
  add(design = if (length(cm) == 1L) "contaminant-fixed" else "contaminant-free",
      set = names(contam)[i], n = n, seed = 300000L + 10L * i + (n == 2000L),
      truth = tr, depends = list(), contaminant = cm, q = C$q,
      kind = "contaminant")
}
# Profiles on a subset spread over the cases above (the designs below
# came later: the same cases are profiled as before them).
n_first <- length(cases)
prof_at <- if (n_profile > 0) {
  unique(round(seq(1, n_first, length.out = min(n_profile, n_first))))
} else integer(0)
# The designs added after those, their cases after the cases above so
# that those keep their ids.
for (i in seq_along(cens)) for (n in c(800L, 2000L)) {
  C <- cens[[i]]
  add(design = paste0("censored-", C$kind), set = names(cens)[i], n = n,
      seed = 400000L + 10L * i + (n == 2000L), truth = C$p, depends = list(),
      contaminant = 0, q = 0, censor = C, kind = "censored")
}
for (i in seq_along(wild)) for (n in c(400L, 2000L))
  for (cm in list(0, 0.02, c(0, 0.1))) {
    W <- wild[[i]]
    tr <- W$p
    if (length(cm) == 2L) tr <- c(tr, contaminant = 1 / n)
    add(design = paste0("wild-", if (length(cm) == 2L) "free"
                        else if (cm == 0) "none" else "fixed"),
        set = names(wild)[i], n = n, seed = 500000L + 10L * i + (n == 2000L),
        truth = tr, depends = list(), contaminant = cm, q = 1 / n,
        wild = W$t, kind = "wild")
  }
for (i in seq_along(ridge))
  add(design = "ridge", set = names(ridge)[i], n = 300L,
      seed = 600000L + 10L * i, truth = ridge[[i]], depends = list(),
      contaminant = 0, q = 0, kind = "ridge")
for (j in seq_along(cases)) {
  cases[[j]]$id <- j
  cases[[j]]$profile <- j %in% prof_at
}
all_cases <- cases
only <- opt("cases", "")
if (nzchar(only)) {
  ids <- unlist(lapply(strsplit(only, ",")[[1]], function(x) {
    r <- as.integer(strsplit(x, "-")[[1]])
    if (length(r) == 2L) r[1]:r[2] else r
  }))
  cases <- cases[intersect(ids, seq_along(cases))]
  prof_at <- intersect(prof_at, ids)
}
kinds_all <- c("single", "conditions", "contaminant", "censored", "wild", "ridge")
designs <- strsplit(opt("designs", "all"), ",")[[1]]
designs <- unique(unlist(lapply(designs, function(x) switch(x,
  all = kinds_all, old = kinds_all[1:3], new = kinds_all[4:6], x))))
if (length(bad <- setdiff(designs, kinds_all)))
  stop(sprintf("unknown designs: %s (known: %s, old, new, all)",
               paste(bad, collapse = ", "), paste(kinds_all, collapse = ", ")))
cases <- Filter(function(cs) cs$kind %in% designs, cases)
prof_at <- intersect(prof_at, vapply(cases, function(cs) cs$id, 0L))

simulate_case <- function(cs) {
  set.seed(cs$seed)
  n <- cs$n
  if (!is.null(cs$cond)) {
    D <- cs$cond
    lev <- rep(names(D$levels), length.out = n)
    col <- if (D$by == "v") "strength" else "instruction"
    pars <- as.list(D$p)
    pars[[D$by]] <- unname(D$levels[lev])
    d <- do.call(rddm, c(list(n), pars))
    d[[col]] <- lev
    return(d)
  }
  d <- do.call(rddm, c(list(n), as.list(cs$truth[careful_pars])))
  if (!is.null(cs$censor)) return(censor_data(d, cs$censor))
  if (!is.null(cs$wild)) {
    d$rt[sample(n, 1L)] <- cs$wild
    return(d)
  }
  if (cs$q > 0) {
    m <- round(cs$q * n)
    i <- sample(n, m)
    r <- range(d$rt)
    d$rt[i] <- stats::runif(m, r[1], r[2])
    d$response[i] <- sample(c("upper", "lower"), m, replace = TRUE)
  }
  d
}

# The data d censored as C says; the deadline as fit_ddm takes it (a
# number, or the name of the column "deadline") in the attribute
# "deadline", and per trial (NA for none) in "per_trial".
censor_data <- function(d, C) {
  n <- nrow(d)
  q <- function(share) round(unname(stats::quantile(d$rt, 1 - share)), 3)
  if (C$kind == "number") {
    dl <- if (is.null(C$deadline)) q(C$share) else C$deadline
    per <- rep(dl, n)
  } else {
    # A share s of censored trials among the 9 in 10 with a deadline.
    s <- C$share / 0.9
    per <- rep(c(q(s - 0.1), q(s + 0.1)), length.out = n)
    per[seq(10L, n, 10L)] <- NA
    d$deadline <- per
    dl <- "deadline"
  }
  late <- which(!is.na(per) & d$rt > per)
  if (C$response == "NA") {
    d$rt[late] <- NA
    d$response[late] <- NA
  } else d$rt[late[seq_along(late) %% 2L == 0L]] <- NA
  structure(d, deadline = dl, per_trial = per)
}

# A fit of case cs to its data d at s; warnings muffled, their texts kept
# (attribute "warnings").
fit_case <- function(cs, d, s) {
  seen <- character(0)
  f <- withCallingHandlers(
    fit_ddm(d, depends = cs$depends, s = s, contaminant = cs$contaminant,
            deadline = attr(d, "deadline")),
    warning = function(w) {
      seen <<- union(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  attr(f, "warnings") <- seen
  f
}

# The factor of each coefficient between s = 1 and s = 0.1.
s_factor <- function(base) ifelse(base %in% c("a", "v", "z", "eta", "sz"), 10, 1)

fmt_truth <- function(x) paste(sprintf("%s=%.4g", names(x), x), collapse = " ")

run_case <- function(cs) {
  t0 <- proc.time()[["elapsed"]]
  d <- simulate_case(cs)
  per_trial <- attr(d, "per_trial")
  model <- careful_model(d, cs$depends, cs$contaminant, s = 0.1,
                         deadline = per_trial)
  nm <- model$names
  k <- s_factor(model$base)
  fit_at <- function(s) {
    t1 <- proc.time()[["elapsed"]]
    f <- tryCatch(fit_case(cs, d, s), error = function(e) conditionMessage(e))
    el <- proc.time()[["elapsed"]] - t1
    if (is.character(f))
      return(list(ok = FALSE, error = f, est = stats::setNames(rep(NA_real_, length(nm)), nm),
                  se = stats::setNames(rep(NA_real_, length(nm)), nm),
                  loglik = NA_real_, converged = NA, message = paste("error:", f),
                  seconds = el, fit = NULL, warnings = ""))
    sc <- if (s == 1) k else 1
    est <- coef(f)[nm] / sc
    se <- sqrt(pmax(diag(vcov(f))[nm], 0)) / sc
    se[!is.finite(diag(vcov(f))[nm]) | diag(vcov(f))[nm] < 0] <- NA
    # A fit that never found a finite value reports -1e100: no value.
    ll <- if (is.finite(f$loglik) && f$loglik > -1e99) f$loglik else NA_real_
    list(ok = TRUE, error = "", est = stats::setNames(est, nm),
         se = stats::setNames(se, nm), loglik = ll,
         converged = f$converged, message = f$message, seconds = el, fit = f,
         warnings = paste(attr(f, "warnings"), collapse = " | "))
  }
  f1 <- fit_at(0.1)
  f10 <- fit_at(1)
  # The search, at s = 0.1, from the truth, both fits and random starts.
  set.seed(cs$seed + 7L)
  rnd <- careful_starts(model, cs$truth[nm], n_random)
  names(rnd) <- sprintf("random%d", seq_along(rnd))
  indep <- c(list(truth = cs$truth[nm]), rnd)
  fits <- list()
  if (all(is.finite(f1$est))) fits$fit_s0.1 <- f1$est
  if (all(is.finite(f10$est))) fits$fit_s1 <- f10$est
  t2 <- proc.time()[["elapsed"]]
  srch <- careful_search(model, c(indep, fits))
  t_search <- proc.time()[["elapsed"]] - t2
  run_vals <- vapply(srch$runs, function(r) r$value, 0)
  run_names <- vapply(srch$runs, function(r) r$start, "")
  ll_search <- -srch$value
  ll_indep <- -min(run_vals[run_names %in% names(indep)], na.rm = TRUE)
  # The likelihood of the fits' estimates by the search's own function
  # (it should be the fits' log-likelihood), beyond its box too.
  ll_at <- function(e) if (all(is.finite(e))) -model$nll(e, box = FALSE) else NA_real_
  truth_ll <- -model$nll(cs$truth[nm])
  pu <- mean(d$response == "upper", na.rm = TRUE)
  dl <- attr(d, "deadline")
  row <- data.frame(
    id = cs$id, design = cs$design, set = cs$set, n = cs$n, seed = cs$seed,
    truth = fmt_truth(cs$truth), contaminant = paste(cs$contaminant, collapse = "-"),
    q = cs$q, share_upper = pu,
    deadline = if (is.null(dl)) "" else if (is.numeric(dl)) format(dl)
               else paste(sort(unique(stats::na.omit(per_trial))), collapse = "/"),
    censored = sum(model$censored),
    censored_response = if (is.null(cs$censor)) "" else cs$censor$response,
    wild = if (is.null(cs$wild)) NA_real_ else cs$wild,
    ll_truth = truth_ll, ll_search = ll_search, ll_search_indep = ll_indep,
    search_polish = srch$polish, search_best_start = run_names[which.min(run_vals)],
    search_out_of_time = sum(vapply(srch$runs, function(r) isTRUE(r$out_of_time), TRUE)),
    search_at_box = paste(srch$at_box, collapse = ","),
    ll_s0.1 = f1$loglik, ll_s1 = f10$loglik,
    ll_s0.1_check = ll_at(f1$est), ll_s1_check = ll_at(f10$est),
    short_s0.1 = ll_search - f1$loglik, short_s1 = ll_search - f10$loglik,
    s_diff = f1$loglik - f10$loglik,
    s_diff_est_se = suppressWarnings(max(abs(f10$est - f1$est) / f1$se)),
    s_diff_est_rel = suppressWarnings(max(abs(f10$est - f1$est) /
                                          pmax(abs(f1$est), 1e-6))),
    converged_s0.1 = f1$converged, converged_s1 = f10$converged,
    message_s0.1 = f1$message, message_s1 = f10$message,
    nan_s0.1 = !f1$ok || !all(is.finite(f1$est)) || !is.finite(f1$loglik),
    nan_s1 = !f10$ok || !all(is.finite(f10$est)) || !is.finite(f10$loglik),
    seconds_s0.1 = f1$seconds, seconds_s1 = f10$seconds,
    warnings_s0.1 = f1$warnings, warnings_s1 = f10$warnings,
    seconds_search = t_search,
    seconds = proc.time()[["elapsed"]] - t0, stringsAsFactors = FALSE)
  est <- data.frame(
    id = cs$id, design = cs$design, set = cs$set, n = cs$n,
    parameter = nm, base = model$base, truth = unname(cs$truth[nm]),
    est_s0.1 = unname(f1$est), se_s0.1 = unname(f1$se),
    est_s1 = unname(f10$est), se_s1 = unname(f10$se),
    est_search = unname(srch$par[nm]),
    profile_lo = NA_real_, profile_hi = NA_real_, profiled = FALSE,
    stringsAsFactors = FALSE)
  list(row = row, est = est)
}

if ("list" %in% args) {
  for (cs in cases)
    cat(sprintf("%3d %-18s %-14s n = %4d seed %d contaminant %s\n", cs$id,
                cs$design, cs$set, cs$n, cs$seed,
                paste(cs$contaminant, collapse = "-")))
  quit(save = "no")
}

# The costliest first, so that the workers finish together.
order_cost <- order(-vapply(cases, function(cs) cs$n * (1 + length(cs$depends) + length(cs$contaminant) / 2) *
                              switch(cs$kind, censored = 2, wild = 3, 1), 0))
dir.create(file.path(out_dir, "parts"), showWarnings = FALSE, recursive = TRUE)
cat(sprintf("%d cases (%d parameter sets), %d random starts, %d profiled, %d cores\n",
            length(cases), length(single), n_random, length(prof_at), cores))
part_file <- function(id) file.path(out_dir, "parts", sprintf("case%03d.rds", id))
done <- if ("resume" %in% args) {
  Filter(function(cs) file.exists(part_file(cs$id)), cases)
} else list()
todo <- setdiff(order_cost, which(vapply(cases, function(cs) cs$id, 0L) %in%
                                    vapply(done, function(cs) cs$id, 0L)))
if (length(done)) cat(sprintf("resuming: %d cases done before\n", length(done)))
res <- parallel::mclapply(cases[todo], function(cs) {
  r <- tryCatch(run_case(cs), error = function(e) {
    message(sprintf("case %d failed in the bench: %s", cs$id, conditionMessage(e)))
    NULL
  })
  if (!is.null(r)) {
    # Each case as it ends, so that a run cut short keeps what it did.
    saveRDS(r, part_file(cs$id))
    message(sprintf("case %3d %-18s %-14s n = %4d done in %5.0f s (%.1f min into the run)",
                    cs$id, r$row$design, r$row$set, cs$n, r$row$seconds,
                    (proc.time()[["elapsed"]] - t_start) / 60))
  }
  r
}, mc.cores = cores, mc.preschedule = FALSE)
res <- c(Filter(Negate(is.null), res),
         lapply(done, function(cs) readRDS(part_file(cs$id))))
rows <- do.call(rbind, lapply(res, `[[`, "row"))
rows <- rows[order(rows$id), ]
ests <- do.call(rbind, lapply(res, `[[`, "est"))
ests <- ests[order(ests$id, match(ests$base, c(careful_pars, "contaminant"))), ]

# ---- Failures ------------------------------------------------------------

tol <- 0.01
slow_s <- 20
# Where the search ended at its box (search_at_box) the likelihood rises
# towards a limit beyond it: a fit that does not converge is right there,
# and its shortfall (the search's value is that of the box) is no
# failure; a fit that says it converged is one.
fail_of <- function(r, s) {
  sfx <- if (s == 1) "s1" else "s0.1"
  why <- character(0)
  msg <- r[[paste0("message_", sfx)]]
  sec <- r[[paste0("seconds_", sfx)]]
  slow <- if (is.finite(sec) && sec > slow_s) sprintf("slow: %.0f s", sec)
  if (startsWith(msg, "error:")) return(paste(c(msg, slow), collapse = "; "))
  boxed <- nzchar(r$search_at_box)
  conv <- r[[paste0("converged_", sfx)]]
  if (r[[paste0("nan_", sfx)]]) why <- c(why, "NaN")
  if (isFALSE(conv) && !boxed)
    why <- c(why, sprintf("not converged (%s)", msg))
  if (isTRUE(conv) && boxed)
    why <- c(why, sprintf("converged, but the search ended at its box (%s)",
                          r$search_at_box))
  sh <- r[[paste0("short_", sfx)]]
  if (is.finite(sh) && sh > tol && !(boxed && isFALSE(conv)))
    why <- c(why, sprintf("short %.3g", sh))
  if (!is.finite(sh)) why <- c(why, "no log-likelihood")
  chk <- r[[paste0("ll_", sfx, "_check")]] - r[[paste0("ll_", sfx)]]
  if (is.finite(chk) && abs(chk) > 1e-6)
    why <- c(why, sprintf("reported log-likelihood off its estimates by %.3g", -chk))
  paste(c(why, slow), collapse = "; ")
}
fails <- do.call(rbind, lapply(seq_len(nrow(rows)), function(i) {
  r <- rows[i, ]
  out <- NULL
  for (s in c(0.1, 1)) {
    w <- fail_of(r, s)
    if (nzchar(w)) out <- rbind(out, data.frame(id = r$id, design = r$design,
      set = r$set, seed = r$seed, n = r$n, s = s, truth = r$truth,
      contaminant = r$contaminant, failed = w, stringsAsFactors = FALSE))
  }
  # (Fits that rightly did not converge towards a limit beyond the box
  # may stop anywhere along the way.)
  unbounded <- nzchar(r$search_at_box) && isFALSE(r$converged_s0.1) &&
    isFALSE(r$converged_s1)
  if (is.finite(r$s_diff) && abs(r$s_diff) > tol && !unbounded)
    out <- rbind(out, data.frame(id = r$id, design = r$design, set = r$set,
      seed = r$seed, n = r$n, s = NA, truth = r$truth,
      contaminant = r$contaminant,
      failed = sprintf("s difference %.3g (s = 0.1 minus s = 1)", r$s_diff),
      stringsAsFactors = FALSE))
  fit_best <- suppressWarnings(max(r$ll_s0.1, r$ll_s1, na.rm = TRUE))
  if (is.finite(fit_best) && fit_best - r$ll_search_indep > tol)
    out <- rbind(out, data.frame(id = r$id, design = r$design, set = r$set,
      seed = r$seed, n = r$n, s = NA, truth = r$truth,
      contaminant = r$contaminant,
      failed = sprintf("search weak: the fit beats the search's own starts by %.3g%s",
                       fit_best - r$ll_search_indep,
                       if (nzchar(r$search_at_box))
                         sprintf(" (the search ended at its box: %s)", r$search_at_box)
                       else ""),
      stringsAsFactors = FALSE))
  out
}))

write.csv(rows, file.path(out_dir, "cases.csv"), row.names = FALSE)
write.csv(ests, file.path(out_dir, "estimates.csv"), row.names = FALSE)
if (is.null(fails)) fails <- data.frame(id = integer(0), failed = character(0))
write.csv(fails, file.path(out_dir, "failures.csv"), row.names = FALSE)

# ---- Tables ----------------------------------------------------------------

md <- function(df) {
  cat("| ", paste(names(df), collapse = " | "), " |\n", sep = "")
  cat("|", paste(rep("---", ncol(df)), collapse = "|"), "|\n", sep = "")
  for (i in seq_len(nrow(df)))
    cat("| ", paste(vapply(df[i, ], format, ""), collapse = " | "), " |\n", sep = "")
  cat("\n")
}
g <- function(x, d = 2) ifelse(is.finite(x), formatC(x, digits = d, format = "g"), "-")
mx <- function(x) if (any(is.finite(x))) max(x[is.finite(x)]) else NA_real_
pmax_na <- function(x, y) ifelse(is.finite(x) & is.finite(y), pmax(x, y),
                                 ifelse(is.finite(x), x, y))
rows$group <- paste0(rows$design, ", ", rows$n)
summ <- do.call(rbind, lapply(split(rows, factor(rows$group, unique(rows$group))), function(x) {
  data.frame(
    design = x$group[1], `data sets` = nrow(x),
    `NaN or error (0.1 / 1)` = sprintf("%d / %d", sum(x$nan_s0.1), sum(x$nan_s1)),
    `not converged (0.1 / 1)` = sprintf("%d / %d", sum(!x$converged_s0.1, na.rm = TRUE),
                                       sum(!x$converged_s1, na.rm = TRUE)),
    `short > 0.01 (0.1 / 1)` = sprintf("%d / %d",
      sum(!is.finite(x$short_s0.1) | x$short_s0.1 > tol),
      sum(!is.finite(x$short_s1) | x$short_s1 > tol)),
    `largest short` = g(mx(c(x$short_s0.1, x$short_s1))),
    `largest s difference` = g(mx(abs(x$s_diff))),
    `fit above search` = g(mx(pmax_na(x$ll_s0.1, x$ll_s1) - x$ll_search_indep)),
    `search at box` = sum(nzchar(x$search_at_box)),
    `warned (0.1 / 1)` = sprintf("%d / %d", sum(nzchar(x$warnings_s0.1)),
                                 sum(nzchar(x$warnings_s1))),
    `slowest fit (s)` = g(mx(c(x$seconds_s0.1, x$seconds_s1)), 3),
    `fits > 20 s` = sum(c(x$seconds_s0.1, x$seconds_s1) > slow_s, na.rm = TRUE),
    check.names = FALSE)
}))
cat("\n## Fits against the careful search\n\n")
cat("Short: log-likelihood of the search minus that of the fit (NaN or error counts as short); ",
    "s difference: log-likelihood at s = 0.1 minus at s = 1; fit above search: ",
    "the fit's log-likelihood minus the best the search reached from its own starts ",
    "(truth and random; positive means the search alone is weak); search at box: data sets whose ",
    "search ended at a bound of its box (a likelihood rising beyond it: there a fit should not ",
    "converge); warned: fits that gave warnings (their texts in cases.csv).\n\n", sep = "")
md(summ)
all_short <- c(rows$short_s0.1, rows$short_s1)
all_sec <- c(rows$seconds_s0.1, rows$seconds_s1)
cat(sprintf("Over all %d data sets: %d fits (of %d) short by more than 0.01 or without a value, largest shortfall %s; not converged %d at s = 0.1, %d at s = 1; largest |s difference| %s; largest gain of the polish in shares %s; %d searches ended at their box; %d fits over %d s, the slowest %s s.\n\n",
            nrow(rows), sum(!is.finite(all_short) | all_short > tol), length(all_short),
            g(mx(all_short), 3), sum(!rows$converged_s0.1, na.rm = TRUE),
            sum(!rows$converged_s1, na.rm = TRUE), g(mx(abs(rows$s_diff)), 3),
            g(mx(rows$search_polish), 2), sum(nzchar(rows$search_at_box)),
            sum(all_sec > slow_s, na.rm = TRUE), slow_s, g(mx(all_sec), 3)))

if (nrow(fails)) {
  cat(sprintf("## Failures (%d rows, %d data sets)\n\n", nrow(fails), length(unique(fails$id))))
  md(fails[, c("id", "design", "set", "seed", "n", "s", "contaminant", "truth", "failed")])
} else cat("No failures.\n\n")

cat(sprintf("Main pass: %.1f minutes\n\n", (proc.time()[["elapsed"]] - t_start) / 60))

# ---- Profile intervals on the subset, last (they are slow) ----------------

# The s = 0.1 fit is refitted (it is deterministic) and its profile
# intervals formed, within 15 minutes a fit.
prof_ids <- intersect(prof_at, rows$id[!rows$nan_s0.1])
prof <- parallel::mclapply(prof_ids, function(j) {
  cs <- all_cases[[j]]
  d <- simulate_case(cs)
  f <- tryCatch(fit_case(cs, d, 0.1), error = function(e) NULL)
  if (is.null(f)) return(NULL)
  nm <- careful_model(d, cs$depends, cs$contaminant,
                      deadline = attr(d, "per_trial"))$names
  t1 <- proc.time()[["elapsed"]]
  ci <- tryCatch({
    setTimeLimit(elapsed = 900, transient = TRUE)
    suppressWarnings(confint(f, nm, method = "profile"))
  }, error = function(e) NULL)
  setTimeLimit(elapsed = Inf)
  el <- proc.time()[["elapsed"]] - t1
  message(sprintf("profile of case %3d done in %5.0f s", j, el))
  if (is.null(ci)) return(data.frame(id = j, parameter = nm, lo = NA_real_,
                                      hi = NA_real_, seconds = el))
  data.frame(id = j, parameter = nm, lo = unname(ci[nm, 1]),
             hi = unname(ci[nm, 2]), seconds = el)
}, mc.cores = cores, mc.preschedule = FALSE)
prof <- do.call(rbind, Filter(Negate(is.null), prof))
if (!is.null(prof)) {
  key <- paste(ests$id, ests$parameter)
  at <- match(paste(prof$id, prof$parameter), key)
  ests$profile_lo[at] <- prof$lo
  ests$profile_hi[at] <- prof$hi
  ests$profiled[at] <- TRUE
  write.csv(ests, file.path(out_dir, "estimates.csv"), row.names = FALSE)
}

# Not over the fits without contaminants of data with a wild time, whose
# model is wrong for one trial by construction.
ests_cover <- ests[!ests$design %in% "wild-none", ]
cover <- function(e, s_col, lo = NULL) {
  z <- abs(e[[paste0("est_", s_col)]] - e$truth) / e[[paste0("se_", s_col)]]
  ok <- is.finite(z) & z <= qnorm(0.975)
  c(covered = mean(ok), na = sum(!is.finite(e[[paste0("se_", s_col)]])), n = nrow(e))
}
cov_tab <- do.call(rbind, lapply(c(careful_pars, "contaminant"), function(b) {
  e <- ests_cover[ests_cover$base == b, ]
  if (!nrow(e)) return(NULL)
  w1 <- cover(e, "s0.1")
  w10 <- cover(e, "s1")
  pe <- e[e$profiled, ]
  pc <- if (nrow(pe)) {
    mean(is.finite(pe$profile_lo) & is.finite(pe$profile_hi) &
         pe$profile_lo <= pe$truth & pe$truth <= pe$profile_hi)
  } else NA
  pw <- if (nrow(pe)) cover(pe, "s0.1")[["covered"]] else NA
  data.frame(parameter = b, estimates = w1[["n"]],
             `Wald s = 0.1` = g(w1[["covered"]], 3),
             `NA SE s = 0.1` = w1[["na"]],
             `Wald s = 1` = g(w10[["covered"]], 3), `NA SE s = 1` = w10[["na"]],
             `profiled` = nrow(pe),
             `Wald, profiled sets` = g(pw, 3),
             `profile` = g(pc, 3),
             `profile NA` = sum(!is.finite(pe$profile_lo) | !is.finite(pe$profile_hi)),
             check.names = FALSE)
}))
cat("## Coverage of the 95% intervals\n\n")
cat("Share of estimates with |estimate - truth| <= 1.96 SE (an estimate without a standard error counts as not covered; their number beside), over every data set and level (but the fits without contaminants of data with a wild time); profile intervals (confint(method = \"profile\")) on the profiled subset, beside the Wald coverage of the same fits. With contaminant = 0.05 fixed the true share is 0.02-0.05.\n\n")
md(cov_tab)

t_all <- proc.time()[["elapsed"]] - t_start
cat(sprintf("Run time: %.1f minutes on %d cores (%d cases; median seconds per case: fits %.1f, search %.1f; %d profiled, median %.0f s each)\n",
            t_all / 60, cores, nrow(rows), median(rows$seconds_s0.1 + rows$seconds_s1),
            median(rows$seconds_search), if (is.null(prof)) 0L else length(unique(prof$id)),
            if (is.null(prof)) NA else median(prof$seconds[!duplicated(prof$id)])))
