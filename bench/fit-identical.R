# Whether two builds of velkor fit alike to the last bit: 24 varied data
# sets (ml and g2; one cell, conditions, a covariate, fixed parameters,
# contaminants fixed and free, deadlines, s = 1, a fit by participant, a
# likelihood rising to the edge, sz at its limit, two whose runner-up is
# climbed, one with a better point off the edge) and two profile
# intervals, fitted with each library in its own R process, and their
# coefficients, covariances, log-likelihoods, verdicts, messages and
# unreliable coefficients compared with identical().
#
#   Rscript bench/fit-identical.R LIB_A LIB_B
#
# A library's results can be kept (Rscript bench/fit-identical.R --worker
# LIB FILE.rds) and given in its place as FILE.rds.
#
# The fits run on one thread with a time budget no fit reaches, so that
# no result depends on the machine's load.

args <- commandArgs(trailingOnly = TRUE)

cases <- function() {
  # (Names that no argument of rddm, such as s, matches partially.)
  sim <- function(.seed, .n, ...) {
    set.seed(.seed)
    velkor::rddm(.n, ...)
  }
  base <- list(a = 0.12, v = 0.2, z = 0.05, Ter = 0.3, eta = 0.08, sz = 0.02,
               st = 0.1)
  d1 <- do.call(sim, c(list(11, 300), base))
  cond <- function(seed, n) {
    set.seed(seed)
    lev <- rep(c("lo", "mid", "hi"), length.out = n)
    d <- velkor::rddm(n, a = 0.11, v = c(lo = 0.05, mid = 0.15, hi = 0.3)[lev],
                      z = 0.05, Ter = 0.3, eta = 0.05, sz = 0.01, st = 0.08)
    d$strength <- lev
    d
  }
  d3 <- cond(12, 450)
  set.seed(13)
  x <- stats::runif(400, -1, 1)
  d5 <- velkor::rddm(400, a = 0.1, v = 0.15 + 0.1 * x, z = 0.05, Ter = 0.28,
                     eta = 0.05, sz = 0, st = 0.06)
  d5$x <- x
  dc <- do.call(sim, c(list(14, 400), base))
  set.seed(15)
  k <- sample(400, 20)
  dc$rt[k] <- stats::runif(20, 0.2, 2)
  dd <- do.call(sim, c(list(16, 400), base))
  dd$limit <- ifelse(seq_len(400) %% 2 == 0, 0.6, NA)
  dl <- dd
  dl$rt[dl$rt > 0.7] <- NA
  dk <- dd
  dk$rt[!is.na(dk$limit) & dk$rt > dk$limit] <- NA
  dp <- rbind(cbind(do.call(sim, c(list(17, 200), base)), id = "p1"),
              cbind(do.call(sim, c(list(18, 200), base)), id = "p2"))
  dw <- do.call(sim, c(list(19, 400), base))
  dw$rt[1] <- 2000
  set.seed(100150)
  dz <- velkor::rddm(500, a = 0.11909528167572958, v = 0.49469597502999629,
                     z = 0.033373867954221946, Ter = 0.40469621055914712,
                     eta = 0.11309674404397169, sz = 0.056846247733488973,
                     st = 0.17836267832283148)
  set.seed(200050)
  lev <- rep(c("i1", "i2", "i3"), length.out = 500)
  di <- velkor::rddm(500, v = -0.2, z = 0.03, Ter = 0.45, eta = 0.12, sz = 0,
                     st = 0.15, a = c(i1 = 0.07, i2 = 0.11, i3 = 0.18)[lev])
  di$instruction <- lev
  d2 <- do.call(sim, c(list(20, 600), base))
  ds <- sim(21, 300, a = 1.2, v = 2, z = 0.5, Ter = 0.3, eta = 0.8, sz = 0.2,
            st = 0.1, s = 1)
  dn <- do.call(sim, c(list(22, 120), base))
  # Random parameters whose search ends unconverged, so that the runner-up
  # of the spread starts is climbed; with a wild first time, one whose
  # edge check finds a better point off its near-null rays.
  drawn <- function(seed, wild = FALSE) {
    set.seed(seed)
    n <- sample(c(80, 150, 300), 1)
    p <- list(a = stats::runif(1, 0.07, 0.2), v = stats::runif(1, -0.3, 0.3),
              Ter = stats::runif(1, 0.2, 0.6), eta = stats::runif(1, 0, 0.15),
              st = stats::runif(1, 0, 0.2))
    p$z <- p$a * stats::runif(1, 0.3, 0.7)
    p$sz <- stats::runif(1, 0, 0.9) * 2 * min(p$z, p$a - p$z)
    d <- do.call(velkor::rddm, c(list(n), p))
    if (wild) d$rt[1] <- sample(c(3, 10, 60, 2000), 1)
    d
  }
  list(
    ml_single = list(d1),
    g2_single = list(d2, method = "g2"),
    ml_conditions = list(d3, depends = list(v = "strength")),
    g2_conditions = list(d3, depends = list(v = "strength"), method = "g2"),
    ml_covariate = list(d5, depends = list(v = ~ x), fixed = list(eta = 0)),
    ml_log_link = list(d3, depends = list(a = ~ strength),
                       links = list(a = "log")),
    ml_fixed = list(d1, fixed = list(sz = 0, z = "a/2")),
    ml_fixed_eta = list(d3, depends = list(v = "strength"),
                        fixed = list(eta = 0.08, st = 0)),
    g2_fixed = list(d2, method = "g2", fixed = list(sz = 0)),
    ml_contaminant_fixed = list(dc, contaminant = 0.05),
    ml_contaminant_free = list(dc, contaminant = c(0, 0.2)),
    ml_deadline = list(dl, deadline = 0.7),
    ml_deadline_column = list(dk, deadline = "limit"),
    ml_s1 = list(ds, s = 1),
    g2_s1 = list(ds, s = 1, method = "g2"),
    ml_by = list(dp, by = "id"),
    ml_edge = list(dw),
    ml_sz_limit = list(dz),
    ml_instruction = list(di, depends = list(a = "instruction")),
    ml_small = list(dn, starts = 3L),
    ml_runner_up = list(drawn(6)),
    ml_runner_up_short = list(drawn(10)),
    ml_edge_point = list(drawn(1016, wild = TRUE)),
    ml_z_conditions = list(d3, depends = list(z = "strength"),
                           fixed = list(sz = 0))
  )
}

# The parts of a fit compared.
summarise_fit <- function(f) {
  if (inherits(f, "ddm_fits"))
    return(lapply(f$fits, summarise_fit))
  list(coefficients = f$coefficients, vcov = f$vcov, loglik = f$loglik,
       converged = f$converged, message = f$message,
       unreliable = f$unreliable)
}

worker <- function(lib, out) {
  .libPaths(c(normalizePath(lib), .libPaths()))
  suppressPackageStartupMessages(library(velkor))
  options(velkor.threads = 1L, velkor.fit_budget = 1e5)
  res <- list()
  fits <- list()
  for (nm in names(cs <- cases())) {
    f <- tryCatch(suppressWarnings(do.call(fit_ddm, cs[[nm]])),
                  error = function(e) e)
    fits[[nm]] <- f
    res[[nm]] <- if (inherits(f, "error")) list(error = conditionMessage(f))
                 else summarise_fit(f)
  }
  for (nm in c("ml_single", "ml_conditions")) {
    ci <- tryCatch(suppressWarnings(
      stats::confint(fits[[nm]], parm = c("a", "Ter"), method = "profile")),
      error = function(e) conditionMessage(e))
    res[[paste0("confint_", nm)]] <- ci
  }
  saveRDS(res, out)
}

if (length(args) >= 1L && args[1] == "--worker") {
  worker(args[2], args[3])
} else {
  if (length(args) != 2L)
    stop("usage: Rscript bench/fit-identical.R LIB_A LIB_B", call. = FALSE)
  me <- normalizePath(sub("^--file=", "",
                          grep("^--file=", commandArgs(), value = TRUE)))
  run <- function(lib) {
    if (grepl("[.]rds$", lib)) return(readRDS(lib))
    out <- tempfile(fileext = ".rds")
    st <- system2(file.path(R.home("bin"), "Rscript"),
                  c(shQuote(me), "--worker", shQuote(lib), shQuote(out)))
    if (st != 0) stop("the fits with ", lib, " failed", call. = FALSE)
    readRDS(out)
  }
  a <- run(args[1])
  b <- run(args[2])
  same <- vapply(names(a), function(nm) identical(a[[nm]], b[[nm]]), TRUE)
  for (nm in names(a))
    cat(sprintf("%-26s %s\n", nm, if (same[[nm]]) "identical" else "DIFFERENT"))
  if (!identical(names(a), names(b))) cat("the two runs fitted other cases\n")
  cat(sprintf("%d of %d identical\n", sum(same), length(same)))
  quit(status = if (all(same) && identical(names(a), names(b))) 0 else 1)
}
