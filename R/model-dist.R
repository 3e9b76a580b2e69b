# Density, distribution function, quantiles, random generation and the
# log-likelihood of a time-varying model (ddm_model), solved once per
# parameter set (R/model-solve.R).

# The arguments of a call with a model: the first argument x (times or
# probabilities) and response recycled with the parameters to a common
# length n; returns list(x, sel, vals, s).
model_args <- function(x, response, model, args, s, xname) {
  check_model_arg(model)
  x <- check_numeric(x, xname, finite = FALSE)
  sel <- response_selector(response)
  lens <- c(length(x), length(sel), lengths(args), length(s))
  n <- if (min(lens) == 0L) 0L else max(lens)
  vals <- model_values(model, args, n)
  s <- check_s(s, n)
  list(x = rep_len(x, n), sel = rep_len(sel, n), vals = vals, s = s, n = n)
}

keep_attributes <- function(out, x0) {
  if (!is.null(attributes(x0)) && length(x0) == length(out))
    attributes(out) <- attributes(x0)
  out
}

dmodel <- function(t, response = "upper", model, ..., s = 0.1, tol = 1e-4,
                   log = FALSE) {
  check_flag(log, "log")
  tol <- check_tol(tol)
  g <- model_args(t, response, model, list(...), s, "t")
  out <- tv_eval(model, g$vals, g$s, tol, g$x, g$sel, 0)
  if (log) out <- base::log(out)
  keep_attributes(out, t)
}

pmodel <- function(t, response = "upper", model, ..., s = 0.1, tol = 1e-4,
                   lower.tail = TRUE, log.p = FALSE) {
  check_flag(lower.tail, "lower.tail")
  check_flag(log.p, "log.p")
  tol <- check_tol(tol)
  g <- model_args(t, response, model, list(...), s, "t")
  out <- tv_eval(model, g$vals, g$s, tol, g$x, g$sel, if (lower.tail) 1 else 2)
  if (log.p) out <- base::log(out)
  keep_attributes(out, t)
}

# Bisection, all at once, for the times at which the increasing functions
# F (of the times and the positions i) reach the targets y, within the
# brackets [lo, hi].
bisect_all <- function(F, y, lo, hi, iterations = 60L) {
  for (k in seq_len(iterations)) {
    mid <- (lo + hi) / 2
    below <- F(mid) < y
    lo[below] <- mid[below]
    hi[!below] <- mid[!below]
  }
  (lo + hi) / 2
}

qmodel <- function(p, response = "upper", model, ..., s = 0.1, tol = 1e-4,
                   lower.tail = TRUE, log.p = FALSE) {
  check_flag(lower.tail, "lower.tail")
  check_flag(log.p, "log.p")
  tol <- check_tol(tol)
  g <- model_args(p, response, model, list(...), s, "p")
  q <- g$x
  if (any(if (log.p) q > 0 else q < 0 | q > 1, na.rm = TRUE))
    warning(if (log.p) "log probabilities above 0 give NaN."
            else "probabilities outside [0, 1] give NaN.", call. = FALSE)
  if (log.p) q <- exp(q)
  q[!is.na(q) & (q < 0 | q > 1)] <- NaN
  n <- g$n
  out <- rep(NA_real_, n)
  out[is.nan(q)] <- NaN
  sets <- tv_sets(g$vals, g$s, n)
  many <- length(sets$sets) > 1L
  for (k in seq_along(sets$sets)) {
    i <- which(sets$id == k & !is.na(g$sel) & !is.na(q) & !is.nan(q))
    if (!length(i)) next
    where <- if (many) sprintf(" (trial %d)", sets$first[k]) else ""
    sol <- tv_solve_set(model, sets$sets[[k]], tol, 0, where)
    nd <- sol$nd
    low <- if (nd[1L] == 0) nd[2L] - nd[3L] / 2
           else nd[2L] - tv_normal_reach * nd[3L]
    high <- sol$N * sol$h + (if (nd[1L] == 0) nd[2L] + nd[3L] / 2
                             else nd[2L] + tv_normal_reach * nd[3L])
    for (side in c(1, 0)) {
      j <- i[g$sel[i] == side]
      if (!length(j)) next
      P <- tv_values(sol, 1, Inf, side)
      target <- if (lower.tail) q[j] else P - q[j]
      res <- rep(NA_real_, length(j))
      inside <- target > 0 & target < P
      res[target == 0] <- if (nd[1L] == 0) low else -Inf
      if (!lower.tail) res[q[j] == 0] <- Inf
      if (any(inside)) {
        F <- function(tt) tv_values(sol, 1, tt, side)
        m <- sum(inside)
        res[inside] <- bisect_all(F, target[inside], rep(low, m),
                                  rep(high, m))
      }
      out[j] <- res
    }
  }
  keep_attributes(out, p)
}

rmodel <- function(n, model, ..., s = 0.1, tol = 1e-4,
                   method = c("inverse", "walk"), dt = 1e-4) {
  n <- check_count(n)
  check_model_arg(model)
  tol <- check_tol(tol)
  methods <- c("inverse", "walk")
  if (identical(method, methods)) method <- "inverse"
  if (!is.character(method) || length(method) != 1L ||
      is.na(k <- pmatch(method, methods)))
    stop("'method' must be \"inverse\" or \"walk\".", call. = FALSE)
  method <- methods[k]
  dt <- check_number(dt, "dt", 0, lower_open = TRUE)
  args <- list(...)
  vals <- model_values(model, args, n)
  s <- check_s(s, n)
  sets <- tv_sets(vals, s, n)
  rt <- rep(NA_real_, n)
  upper <- rep(NA, n)
  if (method == "inverse") {
    # Each trial's draws, in trial order: its response, its decision time
    # and its non-decision time.
    u_resp <- stats::runif(n)
    u_time <- stats::runif(n)
    u_nd <- if (model$nondecision$name == "normal") stats::rnorm(n)
            else stats::runif(n) - 0.5
  }
  many <- length(sets$sets) > 1L
  lost <- 0L
  for (k in seq_along(sets$sets)) {
    i <- which(sets$id == k)
    where <- if (many) sprintf(" (trial %d)", sets$first[k]) else ""
    sol <- tv_solve_set(model, sets$sets[[k]], tol, 0, where)
    nd <- sol$nd
    if (method == "inverse") {
      Pu <- tv_values_decision(sol, Inf, 1)
      Pl <- tv_values_decision(sol, Inf, 0)
      up <- u_resp[i] < Pu / (Pu + Pl)
      tau <- numeric(length(i))
      for (side in c(TRUE, FALSE)) {
        j <- which(up == side)
        if (!length(j)) next
        P <- if (side) Pu else Pl
        F <- function(tt) tv_values_decision(sol, tt, as.numeric(side))
        tau[j] <- bisect_all(F, u_time[i[j]] * P, rep(0, length(j)),
                             rep(sol$N * sol$h, length(j)))
      }
      rt[i] <- tau + nd[2L] + nd[3L] * u_nd[i]
      upper[i] <- up
    } else {
      w <- tv_walk_set(model, sol, length(i), dt, where)
      rt[i] <- w$rt
      upper[i] <- w$response == 1
      lost <- lost + sum(is.na(w$rt))
    }
  }
  if (lost)
    warning(sprintf("%d of the walk's trials had not reached a boundary by the end of its grid: NA.",
                    lost), call. = FALSE)
  walk_frame(rt, upper)
}

# The decision-time distribution function of set sol at times tt.
tv_values_decision <- function(sol, tt, side) {
  g <- if (side == 1) sol$upper else sol$lower
  out <- tv_call("ddm_tv_values", sol$h, g, 1, 0, 0, 0, tt)
  attributes(out) <- NULL
  out
}

# The walk of set sol: its grid at step dt over twice the solve's span
# (short of a meeting of the boundaries), the drift as step means.
tv_walk_set <- function(model, sol, n, dt, where) {
  p <- sol$p
  span <- 2 * sol$N * sol$h
  if (is.finite(sol$meeting)) span <- min(span, tv_meeting_share * sol$meeting)
  N <- as.integer(ceiling(span / dt))
  t <- (0:N) * dt
  M <- model$drift$cumulative(t, p)
  U <- model$bound$upper(t, p)
  L <- model$bound$lower(t, p)
  apart <- which(!(U > L) | !is.finite(U) | !is.finite(L) | !is.finite(M))
  if (length(apart)) {
    N <- apart[1L] - 2L
    if (N < 1L)
      stop(sprintf("'dt' = %s is too large for the walk: its grid has no step before the boundaries meet%s.",
                   fmt_num(dt), where), call. = FALSE)
    t <- t[seq_len(N + 1L)]; M <- M[seq_len(N + 1L)]
    U <- U[seq_len(N + 1L)]; L <- L[seq_len(N + 1L)]
  }
  room <- if (sol$start[1L] < 2) min(sol$start[2L] - L[1L], U[1L] - sol$start[2L])
          else (U[1L] - L[1L]) / 2
  step <- p$s * sqrt(dt)
  if (step > room / 10)
    warning(sprintf("the walk's step s * sqrt(dt) = %s is more than a tenth of the start's distance to a boundary (%s)%s: its samples are coarse; consider a smaller 'dt'.",
                    format(step, digits = 3), format(room, digits = 3), where),
            call. = FALSE)
  tv_call("ddm_tv_walk", n, dt, diff(M) / dt, U, L, sol$start, sol$nd, p$s)
}

# The log-likelihood of trials under a model (ddm_loglik with a model):
# the sum of the log densities, and for trials censored by a deadline the
# log of P(response, T > d) (or P(T > d) where the response is NA).
model_loglik <- function(t, response, model, args, s, tol, deadline) {
  g <- model_args(t, response, model, args, s, "t")
  n <- g$n
  cens <- censored_trials(g$x, deadline, n)
  ll <- 0
  obs <- which(!cens)
  if (length(obs)) {
    vo <- lapply(g$vals, function(x) if (length(x) == 1L) x else x[obs])
    so <- if (length(g$s) == 1L) g$s else g$s[obs]
    ll <- sum(base::log(tv_eval(model, vo, so, tol, g$x[obs], g$sel[obs], 0)))
  }
  ic <- which(cens)
  if (length(ic)) {
    d <- rep_len(as.double(deadline), n)[ic]
    vc <- lapply(g$vals, function(x) if (length(x) == 1L) x else x[ic])
    sc <- if (length(g$s) == 1L) g$s else g$s[ic]
    x <- g$sel[ic]
    known <- !is.na(x)
    S <- tv_eval(model, vc, sc, tol, d, ifelse(known, x, 1), 2)
    if (any(!known)) {
      F <- function(side) tv_eval(model, vc, sc, tol, d, rep(side, length(ic)), 1)
      S[!known] <- (1 - F(1) - F(0))[!known]
    }
    ll <- ll + sum(base::log(S))
  }
  ll
}
