# Random samples of the diffusion model, by the random walks of the
# package's C++ core, drawing from R's generator.

# Samples as a data frame: upper-boundary trials first, then lower, each in
# trial order.
walk_frame <- function(upper, lower) {
  data.frame(rt = c(upper, lower),
             response = factor(rep(c("upper", "lower"),
                                   c(length(upper), length(lower))),
                               levels = c("upper", "lower")))
}

rddm <- function(n, a, v, z = a / 2, Ter, eta = 0, sz = 0, st = 0, s = 0.1,
                 dt = 5e-5, progress = FALSE, chunk = 10000L) {
  n <- check_count(n)
  p <- check_model(a, v, z, Ter, eta, sz, st)
  check_number(s, "s", 0, lower_open = TRUE)
  check_number(dt, "dt", 0, lower_open = TRUE)
  chunk <- check_count(chunk)
  if (chunk < 1L) stop("'chunk' must be at least 1.", call. = FALSE)
  if (!is.logical(progress) || length(progress) != 1L || is.na(progress))
    stop("'progress' must be TRUE or FALSE.", call. = FALSE)

  draw <- function(m) {
    r <- .C("zigpath2", p$v, p$a, p$z, as.double(s), p$eta^2, p$sz, p$Ter,
            p$st, as.integer(m), status = 0L, as.double(dt),
            upper = rep(NA_real_, m), lower = rep(NA_real_, m),
            NAOK = TRUE, PACKAGE = "velkor")
    list(upper = r$upper[!is.na(r$upper)], lower = r$lower[!is.na(r$lower)])
  }
  if (!progress || n <= chunk) {
    r <- draw(n)
    return(walk_frame(r$upper, r$lower))
  }
  # Chunks continue R's stream, so the samples equal those of one call.
  bar <- utils::txtProgressBar(min = 0, max = n, style = 3)
  on.exit(close(bar))
  parts <- vector("list", ceiling(n / chunk))
  done <- 0L
  for (k in seq_along(parts)) {
    m <- min(chunk, n - done)
    parts[[k]] <- draw(m)
    done <- done + m
    utils::setTxtProgressBar(bar, done)
  }
  walk_frame(unlist(lapply(parts, `[[`, "upper")),
             unlist(lapply(parts, `[[`, "lower")))
}

walk_status_message <- c(
  "-1" = "'a' must be a non-negative finite number.",
  "-2" = "'s' must be a positive number large enough for a step.",
  "-3" = "'z' must be a number.")

rddm_fixed <- function(n, a, v, z = a / 2, Ter, s = 0.1) {
  n <- check_count(n)
  check_number(a, "a", 0, lower_open = TRUE)
  check_number(v, "v")
  check_number(z, "z", 0, a, lower_open = TRUE, upper_open = TRUE)
  check_number(Ter, "Ter", 0)
  check_number(s, "s", 0, lower_open = TRUE)
  r <- .C("zigpath", as.double(v), as.double(a), as.double(z), as.double(s),
          0, 0, as.double(Ter), 0, n, status = 0L, upper = double(n),
          lower = double(n), NAOK = TRUE, PACKAGE = "velkor")
  if (r$status != 0L)
    stop(walk_status_message[[as.character(r$status)]], call. = FALSE)
  walk_frame(r$upper[r$upper != -1], r$lower[r$lower != -1])
}
