# Random samples of the diffusion model: rddm draws by an exact sampler or
# by the random walks of the package's C++ core; rddm_fixed is the walk
# without variability. The walks draw from R's generator.

rddm <- function(n, a, v, z = a / 2, Ter, eta = 0, sz = 0, st = 0, s = 0.1,
                 method = c("exact", "walk"), dt = 5e-5, progress = FALSE,
                 chunk = 10000L) {
  n <- check_count(n)
  p <- check_params(n, a, v, z, Ter, eta, sz, st, s, recycle = FALSE)
  methods <- c("exact", "walk")
  if (identical(method, methods)) method <- "exact"
  if (!is.character(method) || length(method) != 1L ||
      is.na(k <- pmatch(method, methods)))
    stop("'method' must be \"exact\" or \"walk\".", call. = FALSE)
  method <- methods[k]
  dt <- check_number(dt, "dt", 0, lower_open = TRUE)
  chunk <- check_count(chunk)
  if (chunk < 1L) stop("'chunk' must be at least 1.", call. = FALSE)
  if (!is.logical(progress) || length(progress) != 1L || is.na(progress))
    stop("'progress' must be TRUE or FALSE.", call. = FALSE)
  if (method == "exact") return(rddm_exact(n, p))
  rddm_walk(n, lapply(p, rep_len, length.out = n), dt, progress, chunk)
}

# Samples as a data frame in trial order; upper is TRUE where a trial ended
# at the upper boundary (NA for a trial without a time).
walk_frame <- function(rt, upper) {
  data.frame(rt = rt,
             response = factor(ifelse(upper, "upper", "lower"),
                               levels = c("upper", "lower")))
}

# The walk with variability, trial by trial. zigpath2 records upper and
# lower times in two vectors and so loses their order; one call per trial
# keeps it and draws exactly what one call for all trials would, since each
# call continues R's stream where the last left it. A trial with an NA
# parameter gives NA and draws nothing.
rddm_walk <- function(n, p, dt, progress, chunk) {
  check_walk(p, dt)
  rt <- rep(NA_real_, n)
  upper <- rep(NA, n)
  eta2 <- p$eta^2
  ok <- !is.na(p$a) & !is.na(p$v) & !is.na(p$z) & !is.na(p$Ter) &
    !is.na(eta2) & !is.na(p$sz) & !is.na(p$st) & !is.na(p$s)
  bar <- NULL
  if (progress && n > chunk) {
    bar <- utils::txtProgressBar(min = 0, max = n, style = 3)
    on.exit(close(bar))
  }
  for (i in seq_len(n)) {
    if (ok[i]) {
      r <- .C("zigpath2", p$v[i], p$a[i], p$z[i], p$s[i], eta2[i], p$sz[i],
              p$Ter[i], p$st[i], 1L, status = 0L, dt, upper = NA_real_,
              lower = NA_real_, NAOK = TRUE, PACKAGE = "velkor")
      upper[i] <- !is.na(r$upper)
      rt[i] <- if (upper[i]) r$upper else r$lower
    }
    if (!is.null(bar) && (i %% chunk == 0L || i == n))
      utils::setTxtProgressBar(bar, i)
  }
  walk_frame(rt, upper)
}

rddm_fixed <- function(n, a, v, z = a / 2, Ter, s = 0.1) {
  n <- check_count(n)
  for (nm in c("a", "v", "z", "Ter", "s")) check_number(get(nm), nm)
  p <- check_params(1L, a, v, z, Ter, 0, 0, 0, s)
  check_walk(p, 5e-5, fixed_dt = TRUE)
  # zigpath, one trial per call for the trial order (the stream continues
  # from call to call), with Ter = 0 so that its time is exactly its sum
  # of k - 1 steps of 5e-5; reported as k steps plus Ter, as in rddm.
  rt <- double(n)
  upper <- logical(n)
  for (i in seq_len(n)) {
    r <- .C("zigpath", p$v, p$a, p$z, p$s, 0, 0, 0, 0, 1L, status = 0L,
            upper = -1, lower = -1, PACKAGE = "velkor")
    upper[i] <- r$upper != -1
    k <- zigpath_count(if (upper[i]) r$upper else r$lower) + 1
    rt[i] <- 5e-5 * k + p$Ter
  }
  walk_frame(rt, upper)
}

# zigpath's time of a trial of k steps: 5e-5 added k - 1 times to 0, in
# doubles. Within a binade [2^e, 2^(e+1)) every addition adds the same
# rounded increment (unless 5e-5 lies halfway between two multiples of the
# binade's spacing, where ties to even alternate), so the sum moves a
# binade at a time, single additions at the edges and in tie binades.
zigpath_sum <- function(j, dt = 5e-5) {
  t <- 0
  while (j > 0) {
    t1 <- t + dt
    if (t > 0) {
      e <- floor(log2(t))
      if (2^e > t) e <- e - 1
      if (2^(e + 1) <= t) e <- e + 1
      inc <- t1 - t # exact: t1 and t lie within a factor 2
      tie <- abs(dt - inc) == 2^(e - 53)
      q <- if (tie) 0 else min(j, floor((2^(e + 1) - t1) / inc) - 2)
      if (q > 0) {
        t <- t + q * inc # exact: a multiple of the spacing below 2^(e + 1)
        j <- j - q
        next
      }
    }
    t <- t1
    j <- j - 1
  }
  t
}

# The number j of additions behind a zigpath time t = zigpath_sum(j). The
# rounding error of the sum is at most j^2 2^-53 steps, so round(t / 5e-5)
# is j below 2^25; beyond, it is corrected against zigpath_sum.
zigpath_count <- function(t, dt = 5e-5) {
  j <- round(t / dt)
  if (j < 2^25) return(j)
  for (iter in 1:50) {
    d <- t - zigpath_sum(j, dt)
    if (d == 0) return(j)
    j <- j + if (abs(d) < 1.5 * dt) sign(d) else round(d / dt)
  }
  stop("zigpath's time does not match a whole number of steps.", call. = FALSE)
}
