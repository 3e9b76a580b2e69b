# The solve of a time-varying model, one parameter set at a time: the
# grid, the components on it, the compiled solve with its step halved
# until it reaches the tolerance, and the time span extended until the
# decision times have ended. Trials are grouped into their parameter sets.

# Steps over the natural span at tol = 1e-4 (more as tol^(-1/4) below it),
# the most halvings of the step, the share of tol that the mass not
# absorbed by the grid's end may reach, and the most doublings of the span.
tv_base_steps <- 100
tv_max_halvings <- 8L
tv_survival_share <- 0.1
tv_max_doublings <- 12L
# The most steps of a grid (its arrays are N + 1 doubles each).
tv_max_steps <- 2^22
# Natural span: this many mean decision times of the model at its start.
tv_span_means <- 5
# Widths of the normal non-decision time covered on either side.
tv_normal_reach <- 9
# The span stops short of a known meeting of the boundaries by this share.
tv_meeting_share <- 0.99

# The compiled routines of the time-varying model (ddm_tv_solve,
# ddm_tv_values, ddm_tv_walk), by name.
tv_call <- function(name, ...) {
  routine <- native(name)
  .Call(routine, ...)
}

# The span at which the mass not absorbed falls to target, from its decay
# at the grid's end (S' = -(g_u + g_l), taken as exponential), with a
# margin; twice the span where the decay cannot be read.
extended_span <- function(r, end, target) {
  N <- length(r$upper)
  rate <- (r$upper[N] + r$lower[N]) / r$survival
  if (!is.finite(rate) || rate <= 0) return(2 * end)
  min(2 * end, end + max(1.25 * log(r$survival / target) / rate, 0.1 * end))
}

# The parameters of a set as text, for messages.
set_text <- function(p) {
  p <- p[!vapply(p, is.null, NA)]
  paste(sprintf("%s = %s", names(p), vapply(p, fmt_num, "")), collapse = ", ")
}

# The parameter sets of n trials: vals (lists of vectors of length 1 or n)
# and s. Returns the set of each trial (NA where a parameter is NA) and
# the sets, each a named list of single numbers with s.
tv_sets <- function(vals, s, n) {
  cols <- c(vals, list(s = s))
  na <- Reduce(`|`, lapply(cols, function(x) rep_len(is.na(x), n)),
               rep(FALSE, n))
  if (all(lengths(cols) == 1L)) {
    id <- ifelse(na, NA_integer_, 1L)
    first <- if (n && !na[1L]) 1L else integer()
  } else {
    # (unnamed: a parameter may be called like an argument of paste)
    key <- do.call(paste, c(unname(lapply(cols, function(x)
      rep_len(sprintf("%a", x), n))), sep = "\r"))
    key[na] <- NA
    u <- unique(key[!na])
    id <- match(key, u)
    first <- match(u, key)
  }
  sets <- lapply(first, function(i)
    lapply(cols, function(x) if (length(x) == 1L) x else x[i]))
  list(id = id, sets = sets, first = first)
}

# The span of decision times needed to read response times t (finite ones)
# under the non-decision law nd = c(kind, Ter, w).
tv_reach <- function(t, nd) {
  t <- t[is.finite(t)]
  if (!length(t)) return(0)
  low <- if (nd[1L] == 0) nd[2L] - nd[3L] / 2
         else nd[2L] - tv_normal_reach * nd[3L]
  max(max(t) - low, 0)
}

# The components of set p on the grid t, checked to be finite and the
# boundaries apart.
tv_grid <- function(model, p, t, where) {
  M <- model$drift$cumulative(t, p)
  U <- model$bound$upper(t, p)
  L <- model$bound$lower(t, p)
  for (part in list(list(M, "the drift's integral (drift \"%s\")", model$drift$name),
                    list(U, "the upper boundary (\"%s\")", model$bound$name),
                    list(L, "the lower boundary (\"%s\")", model$bound$name))) {
    bad <- which(!is.finite(part[[1L]]))
    if (length(bad))
      stop(sprintf("%s is %s at t = %s (%s)%s.",
                   sprintf(part[[2L]], part[[3L]]), fmt_num(part[[1L]][bad[1L]]),
                   format(t[bad[1L]], digits = 6),
                   set_text(p[names(p) != "s"]), where), call. = FALSE)
  }
  # Where the boundaries meet on the grid: the time of the crossing of
  # U - L between grid times.
  meet <- which(U <= L)[1L]
  meeting <- if (is.na(meet)) Inf else if (meet == 1L) 0 else {
    d0 <- U[meet - 1L] - L[meet - 1L]
    d1 <- U[meet] - L[meet]
    t[meet - 1L] + (t[meet] - t[meet - 1L]) * d0 / (d0 - d1)
  }
  list(M = M, U = U, L = L, meeting = meeting)
}

stop_meeting <- function(meeting, p, where, what)
  stop(sprintf("the boundaries meet at t = %s (%s)%s, %s: the model does not say what happens when they meet.",
               format(meeting, digits = 6), set_text(p), where, what),
       call. = FALSE)

# The mean decision time of the model at its start with its boundaries and
# mean drift over the time it takes to diffuse across, as if constant.
tv_natural_span <- function(model, p, start, lower0, upper0) {
  W <- upper0 - lower0
  x <- if (start[1L] == 2) W * start[2L] / (start[2L] + start[3L])
       else start[2L] - lower0
  ts <- W^2 / (4 * p$s^2)
  d <- model$drift$cumulative(ts, p) / ts
  m <- mean_decision_time(x, if (is.finite(d)) d else 0, W, p$s)
  if (!is.finite(m) || m <= 0) m <- ts
  tv_span_means * m
}

# The solve of set p: densities of decision times at both boundaries on
# the grid t_k = k h, k = 0..N, covering at least need and until the mass
# not absorbed is at most tv_survival_share * tol. Returns list(h, N,
# upper, lower, survival, error, start, nd, meeting, p).
tv_solve_set <- function(model, p, tol, need = 0, where = "") {
  b <- model$bound
  lower0 <- b$lower(0, p)
  upper0 <- b$upper(0, p)
  if (!is.null(model$start$fill)) p <- model$start$fill(p, lower0, upper0)
  check_set(model, p, lower0, upper0, where)
  start <- model$start$law(p, lower0, upper0)
  nd <- model$nondecision$law(p)
  meeting <- if (is.null(b$meeting)) Inf else b$meeting(p)
  shown <- p[names(p) != "s"]
  if (need >= meeting)
    stop_meeting(meeting, shown, where,
                 sprintf("before the decision time %s that the response times need",
                         format(need, digits = 6)))
  cap <- tv_meeting_share * meeting
  span0 <- min(tv_natural_span(model, p, start, lower0, upper0), cap)
  steps <- 2 * ceiling(tv_base_steps * (1e-4 / tol)^0.25 / 2)
  h <- span0 / steps
  h_min <- h / 2^tv_max_halvings
  span <- max(span0, need)
  doublings <- 0L
  repeat {
    if (span / h > tv_max_steps)
      stop(sprintf("the grid would need %s steps of h = %s to reach decision time %s (%s)%s: a response time that late is out of the model's reach at this 'tol'.",
                   format(ceiling(span / h), big.mark = ","),
                   format(h, digits = 3), format(span, digits = 4),
                   set_text(shown), where), call. = FALSE)
    N <- 2L * as.integer(ceiling(span / h / 2))
    if (N * h >= meeting) N <- 2L * as.integer(floor(cap / h / 2))
    t <- (0:N) * h
    grid <- tv_grid(model, p, t, where)
    if (grid$meeting <= N * h) {
      # Boundaries (a user's) that meet within the grid: the span stops
      # short of the meeting, as for a meeting known in advance.
      meeting <- grid$meeting
      if (meeting == 0 || need >= meeting)
        stop_meeting(meeting, shown, where,
                     if (meeting == 0) "at the start"
                     else sprintf("before the decision time %s that the response times need",
                                  format(need, digits = 6)))
      cap <- tv_meeting_share * meeting
      span <- min(span, cap)
      next
    }
    r <- tv_call("ddm_tv_solve", h, grid$M, grid$U, grid$L, start, p$s, tol)
    if (!isTRUE(r$ok)) {
      if (h / 2 < h_min * (1 - 1e-9))
        stop(sprintf("the densities did not reach 'tol' = %s: the estimated error is %s at the finest step, h = %s (%s)%s; a step of the drift, or a start with much mass next to a boundary, makes the density non-smooth and needs a larger 'tol'.",
                     fmt_num(tol), format(r$error, digits = 3),
                     format(h, digits = 3), set_text(shown), where),
             call. = FALSE)
      h <- h / 2
      next
    }
    if (r$survival > tv_survival_share * tol) {
      if (N * h >= cap * (1 - 1e-9) - 2 * h)
        stop_meeting(meeting, shown, where,
                     sprintf("while the decision times have not ended (P(no boundary by t = %s) = %s)",
                             format(N * h, digits = 4),
                             format(r$survival, digits = 3)))
      doublings <- doublings + 1L
      if (doublings > tv_max_doublings)
        stop(sprintf("the decision times do not end: P(no boundary by t = %s) = %s (%s)%s.",
                     format(N * h, digits = 4), format(r$survival, digits = 3),
                     set_text(shown), where), call. = FALSE)
      span <- extended_span(r, N * h, tv_survival_share * tol)
      next
    }
    break
  }
  list(h = h, N = N, upper = r$upper, lower = r$lower, survival = r$survival,
       error = r$error, start = start, nd = nd, meeting = meeting, p = p,
       grid = grid)
}

# Values (what 0 density, 1 distribution function) of the solved set sol
# at response times t of boundary x (1 upper, 0 lower).
tv_values <- function(sol, what, t, x) {
  g <- if (x == 1) sol$upper else sol$lower
  out <- tv_call("ddm_tv_values", sol$h, g, what, sol$nd[1L], sol$nd[2L],
                 sol$nd[3L], t)
  attributes(out) <- NULL
  out
}

# The values of kind what at the trials' times t and boundaries x (0, 1),
# set by set: what 0 density, 1 distribution function, 2 the upper tail
# P(response) - F(t), 3 P(response) (t unused).
tv_eval <- function(model, vals, s, tol, t, x, what) {
  n <- length(t)
  g <- tv_sets(vals, s, n)
  out <- rep(NA_real_, n)
  many <- length(g$sets) > 1L
  for (k in seq_along(g$sets)) {
    i <- which(g$id == k & !is.na(x) & (what == 3 | !is.na(t)))
    if (!length(i)) next
    where <- if (many) sprintf(" (trial %d)", g$first[k]) else ""
    p <- g$sets[[k]]
    nd <- model$nondecision$law(p)
    sol <- tv_solve_set(model, p, tol,
                        if (what == 3) 0 else tv_reach(t[i], nd), where)
    for (side in c(1, 0)) {
      j <- i[x[i] == side]
      if (!length(j)) next
      out[j] <- switch(what + 1,
        tv_values(sol, 0, t[j], side),
        tv_values(sol, 1, t[j], side),
        {
          v <- tv_values(sol, 1, c(Inf, t[j]), side)
          pmax(v[1L] - v[-1L], 0)
        },
        tv_values(sol, 1, Inf, side))
    }
  }
  out
}
