# A slow, careful search for the maximum of the likelihood of a data set,
# the yardstick of the fit benches (bench/fit-optimum.R, bench/fit-atlas.R).
# It works on the natural parameters, with their bounds kept, and takes
# the likelihood straight from ddm_loglik (dddm for a contaminant
# mixture), coded apart from fit_ddm's parameter map; trials censored by
# a deadline contribute P(response, T > deadline) as differences of pddm
# (summed over both responses where the response is NA), apart from the
# fit's censored likelihood. Each start runs
# nlminb within the bounds, then Nelder-Mead, then nlminb again; the best
# point is then polished once more with z, sz and st as shares of their
# limits (a box that holds every constraint exactly, so that a width may
# sit on either of its bounds).
#
# Sourced with velkor attached; defines careful_model, careful_starts,
# careful_search and careful_at_box.

careful_pars <- c("a", "v", "z", "Ter", "eta", "sz", "st")

# The model of a data set (columns rt and response, "upper"/"lower") as
# the search sees it: coefficients named as fit_ddm names them (p, or
# p.level for a parameter in depends), contaminant a fixed share or two
# bounds of a free one (coefficient "contaminant"), s the diffusion
# coefficient; slopes, a named list of numeric columns, adds to a
# parameter (one value, its intercept) the coefficient p.<column> times
# that column (fit_ddm's depends = list(p = ~ column), its intercept
# named p here); deadline NULL (none), one number of seconds or one per
# trial (NA or Inf for none): a trial whose time is NA or after its
# finite deadline is censored, and its response may be NA. Returns the
# coefficient names, the box of each, the negative log-likelihood of a
# named vector of natural values (1e100 outside the bounds, unless box =
# FALSE, or where the data are impossible), and the maps to and from
# shares.
careful_model <- function(data, depends = list(), contaminant = 0, s = 0.1,
                          slopes = list(), deadline = NULL) {
  t <- as.double(data$rt)
  resp <- as.character(data$response)
  n <- length(t)
  dl <- if (is.null(deadline)) rep(Inf, n) else rep_len(as.double(deadline), n)
  cens <- is.finite(dl) & (is.na(t) | t > dl)
  if (anyNA(resp[!cens]) || anyNA(t[!cens]))
    stop("NA times or responses outside the censored trials.")
  seen <- which(!cens)
  ic <- which(cens)
  ic_known <- ic[!is.na(resp[ic])]
  ic_na <- ic[is.na(resp[ic])]
  # Contaminants are uniform over the range of the times seen (those not
  # censored), as in fit_ddm; their share after a deadline (half of it for
  # a known response) is a censored trial's contaminant term.
  range_t <- range(t[seen])
  width_t <- diff(range_t)
  c0_known <- 0.5 * pmin(pmax((range_t[2] - dl[ic_known]) / width_t, 0), 1)
  c0_na <- pmin(pmax((range_t[2] - dl[ic_na]) / width_t, 0), 1)
  idx <- list()
  nm <- base <- character(0)
  for (p in careful_pars) {
    if (is.null(depends[[p]])) {
      idx[[p]] <- rep(1L, n)
      nm <- c(nm, p)
      base <- c(base, p)
    } else {
      f <- interaction(data[depends[[p]]], drop = TRUE, sep = ".",
                       lex.order = TRUE)
      idx[[p]] <- as.integer(f)
      nm <- c(nm, paste(p, levels(f), sep = "."))
      base <- c(base, rep(p, nlevels(f)))
    }
  }
  for (p in names(slopes)) {
    nm <- c(nm, paste(p, slopes[[p]], sep = "."))
    base <- c(base, "slope")
  }
  free_c <- length(contaminant) == 2L
  if (free_c) {
    nm <- c(nm, "contaminant")
    base <- c(base, "contaminant")
  }
  # The trials of each level, for the limits of z, sz and st.
  groups <- lapply(idx, function(i) split(seq_len(n), i))
  level_min <- function(x, p) {
    if (length(x) == 1L) return(rep(x, length(groups[[p]])))
    vapply(groups[[p]], function(i) min(x[i]), 0)
  }
  per_trial <- function(x, p) if (length(x) == 1L) x else x[idx[[p]]]
  trial <- function(p) {
    out <- list()
    for (q in careful_pars) out[[q]] <- per_trial(unname(p[base == q]), q)
    for (q in names(slopes))
      out[[q]] <- out[[q]] + p[[paste(q, slopes[[q]], sep = ".")]] *
        data[[slopes[[q]]]]
    out
  }
  share_of <- function(p) if (free_c) p[["contaminant"]] else contaminant
  k <- s / 0.1
  lo <- c(a = 1e-3 * k, v = -3 * k, z = 1e-6 * k, Ter = 1e-3, eta = 0,
          sz = 0, st = 0, slope = -Inf)
  hi <- c(a = 1 * k, v = 3 * k, z = 1 * k, Ter = 3, eta = 2 * k, sz = 1 * k,
          st = 3, slope = Inf)
  if (free_c) {
    lo <- c(lo, contaminant = contaminant[1])
    hi <- c(hi, contaminant = contaminant[2])
  }
  lower <- stats::setNames(unname(lo[base]), nm)
  upper <- stats::setNames(unname(hi[base]), nm)
  # Every constraint of the model, per trial.
  feasible <- function(tp)
    with(tp, all(a > 0 & z > 0 & z < a & eta >= 0 & sz >= 0 &
                 sz <= 2 * pmin(z, a - z) & st >= 0 & st <= 2 * Ter))
  # The parameters of the trials i (one value stays one value).
  rows_of <- function(tp, i) lapply(tp, function(x) if (length(x) == 1L) x else x[i])
  # P(response r, T > d) at the trials i, from the distribution function.
  after <- function(tp, i, d, r) with(rows_of(tp, i),
    pddm(rep(Inf, length(i)), r, a, v, z, Ter, eta, sz, st, s) -
      pddm(d, r, a, v, z, Ter, eta, sz, st, s))
  loglik_censored <- function(tp, pc) {
    S_known <- if (length(ic_known))
      after(tp, ic_known, dl[ic_known], resp[ic_known]) else numeric(0)
    S_na <- if (length(ic_na))
      after(tp, ic_na, dl[ic_na], "upper") + after(tp, ic_na, dl[ic_na], "lower")
      else numeric(0)
    sum(log((1 - pc) * S_known + pc * c0_known)) +
      sum(log((1 - pc) * S_na + pc * c0_na))
  }
  loglik_seen <- function(tp, pc) with(rows_of(tp, seen), if (pc == 0)
    ddm_loglik(t[seen], resp[seen], a, v, z, Ter, eta, sz, st, s)
    else sum(log((1 - pc) * dddm(t[seen], resp[seen], a, v, z, Ter, eta, sz,
                                 st, s) + pc * 0.5 / width_t)))
  nll <- function(p, box = TRUE) {
    names(p) <- nm
    if (any(!is.finite(p)) || (box && (any(p < lower) || any(p > upper))))
      return(1e100)
    tp <- trial(p)
    if (!feasible(tp)) return(1e100)
    pc <- share_of(p)
    ll <- tryCatch(suppressWarnings({
      v <- loglik_seen(tp, pc)
      if (length(ic) && is.finite(v)) v + loglik_censored(tp, pc) else v
    }), error = function(e) NA_real_)
    if (is.finite(ll)) -ll else 1e100
  }
  # Shares: z of the smallest a of its trials, st of twice the smallest
  # Ter, sz of twice the smallest min(z, a - z); the rest as they are.
  limits <- function(p) {
    tp <- trial(p)
    list(z = level_min(tp$a, "z"), st = 2 * level_min(tp$Ter, "st"),
         sz = 2 * level_min(pmin(tp$z, tp$a - tp$z), "sz"))
  }
  to_share <- function(p) {
    names(p) <- nm
    L <- limits(p)
    u <- p
    for (q in c("z", "st", "sz")) u[base == q] <- p[base == q] / L[[q]]
    u
  }
  from_share <- function(u) {
    names(u) <- nm
    p <- u
    # z first (its limit needs only a), then sz, which needs z.
    p[base == "z"] <- u[base == "z"] * limits(p)$z
    p[base == "st"] <- u[base == "st"] * limits(p)$st
    p[base == "sz"] <- u[base == "sz"] * limits(p)$sz
    p
  }
  ulower <- lower
  uupper <- upper
  ulower[base %in% c("z", "sz", "st")] <- 0
  uupper[base %in% c("z", "sz", "st")] <- 1
  ulower[base == "z"] <- 1e-9
  uupper[base == "z"] <- 1 - 1e-9
  list(names = nm, base = base, lower = lower, upper = upper, nll = nll,
       to_share = to_share, from_share = from_share, ulower = ulower,
       uupper = uupper, min_t = min(t[seen]), s = s, free_c = free_c,
       contaminant = contaminant, censored = cens)
}

# Random starts: half jittered around centre (a named vector of natural
# values, e.g. the truth), half drawn over the plausible range of each
# coefficient; a list of named vectors. Uses R's generator as it stands.
careful_starts <- function(model, centre, k) {
  nm <- model$names
  base <- model$base
  ks <- model$s / 0.1
  out <- vector("list", k)
  for (j in seq_len(k)) {
    u <- model$to_share(centre[nm])
    m <- length(nm)
    if (j %% 2 == 1) {
      u <- u * stats::runif(m, 0.6, 1.4)
      w <- base %in% c("eta", "sz", "st")
      u[w] <- u[w] + stats::runif(sum(w), 0, 0.1) * ifelse(base[w] == "eta", ks, 1)
      iv <- base == "v"
      u[iv] <- centre[nm][iv] * stats::runif(sum(iv), 0.6, 1.4) +
        stats::runif(sum(iv), -0.05, 0.05) * ks
    } else {
      draw <- function(q, lo, hi) u[base == q] <<- stats::runif(sum(base == q), lo, hi)
      draw("a", 0.05 * ks, 0.3 * ks)
      draw("v", -0.6 * ks, 0.6 * ks)
      draw("Ter", 0.4 * model$min_t, model$min_t)
      draw("eta", 0, 0.3 * ks)
      draw("z", 0.2, 0.8)
      draw("sz", 0, 0.9)
      draw("st", 0, 0.9)
      if (model$free_c) draw("contaminant", model$contaminant[1], model$contaminant[2])
    }
    out[[j]] <- model$from_share(careful_clamp(u, model))
  }
  out
}

# Shares moved into the box (strictly inside for z and the widths' upper
# limits, so that a start is feasible).
careful_clamp <- function(u, model) {
  lo <- model$ulower
  hi <- model$uupper
  inner <- model$base %in% c("z", "sz", "st")
  lo[inner & model$base == "z"] <- 0.02
  hi[inner] <- 0.98
  pmin(pmax(u, lo), hi)
}

# A start made feasible where it is not: shares clamped into the box, then
# the non-decision range moved below the fastest time where it lies past
# it. NULL where that fails.
careful_repair <- function(p, model) {
  p <- p[model$names]
  if (anyNA(p)) return(NULL)
  if (model$nll(p) < 1e100) return(p)
  u <- careful_clamp(model$to_share(pmin(pmax(p, model$lower), model$upper)),
                     model)
  if (anyNA(u)) return(NULL)
  p <- model$from_share(u)
  for (j in 1:30) {
    if (model$nll(p) < 1e100) return(p)
    ter <- model$base == "Ter"
    p[ter] <- pmax(p[ter] * 0.9, 1e-3)
    p <- model$from_share(careful_clamp(model$to_share(p), model))
  }
  NULL
}

# The search from a list of named starts (natural values): per start
# nlminb, Nelder-Mead, nlminb to relative tolerance tol; the best polished
# in shares (nlminb, Nelder-Mead, nlminb) and once more in natural values.
# Each run keeps the best point it visited; one that has spent budget
# seconds (some regions of the parameters are slow to evaluate) stops
# there. Returns the best value (the negative log-likelihood) and point,
# and per start its name, its final value, the values after each stage
# and whether it ran out of time.
careful_search <- function(model, starts, tol = 1e-12, nm_maxit = 4000L,
                           budget = 60) {
  f <- model$nll
  ctl <- list(eval.max = 5000, iter.max = 3000, rel.tol = tol, x.tol = 1e-12)
  scale_of <- function(p) pmax(abs(p), 1e-3 * model$s / 0.1)
  triple <- function(p, fn, lower, upper) {
    t0 <- proc.time()[["elapsed"]]
    best <- list(par = p, value = fn(p))
    out_of_time <- FALSE
    g <- function(x) {
      if (proc.time()[["elapsed"]] - t0 > budget) {
        out_of_time <<- TRUE
        stop(structure(class = c("careful_budget", "condition"),
                       list(message = "budget", call = NULL)))
      }
      v <- fn(x)
      if (v < best$value) best <<- list(par = x, value = v)
      v
    }
    stage <- function(run) {
      if (!out_of_time)
        tryCatch(run(best$par), careful_budget = function(e) NULL,
                 error = function(e) NULL)
      best$value
    }
    v1 <- stage(function(x) stats::nlminb(x, g, lower = lower, upper = upper,
                                          control = ctl))
    v2 <- stage(function(x) stats::optim(x, g, method = "Nelder-Mead",
                                         control = list(maxit = nm_maxit, reltol = tol,
                                                        parscale = scale_of(x))))
    v3 <- stage(function(x) stats::nlminb(x, g, lower = lower, upper = upper,
                                          control = ctl))
    list(par = best$par, value = best$value, stages = c(v1, v2, v3),
         out_of_time = out_of_time)
  }
  runs <- lapply(names(starts), function(s0) {
    p <- careful_repair(starts[[s0]], model)
    if (is.null(p))
      return(list(start = s0, value = NA_real_, par = NULL,
                  stages = rep(NA_real_, 3), out_of_time = FALSE))
    r <- triple(p, f, model$lower, model$upper)
    r$par <- stats::setNames(r$par, model$names)
    c(list(start = s0), r)
  })
  vals <- vapply(runs, function(r) r$value, 0)
  if (all(is.na(vals)))
    return(list(value = NA_real_, par = NULL, runs = runs, polish = NA_real_,
                at_box = character(0)))
  best <- runs[[which.min(vals)]]
  # The polish in shares, where the box is the constraints themselves.
  g <- function(u) f(model$from_share(u))
  u0 <- model$to_share(best$par)
  u0 <- pmin(pmax(u0, model$ulower), model$uupper)
  pu <- triple(u0, g, model$ulower, model$uupper)
  p <- stats::setNames(model$from_share(pu$par), model$names)
  pn <- triple(p, f, model$lower, model$upper)
  final <- if (pn$value <= best$value) pn$par else best$par
  final <- stats::setNames(final, model$names)
  list(value = f(final), par = final, runs = runs,
       polish = best$value - f(final), at_box = careful_at_box(model, final))
}

# The coefficients of par at a bound of the search's box that the model
# itself does not have (within 0.1% of the box's width): a and v at
# either end, Ter at its lower, z, Ter, eta, sz and st at their upper.
# Where the likelihood rises towards a limit at infinite a, v or eta the
# search ends there, and its value is that of its box, not a maximum.
# (The bounds 0 of the widths and the constraints between coefficients
# are the model's own.)
careful_at_box <- function(model, par) {
  if (is.null(par)) return(character(0))
  par <- par[model$names]
  w <- 1e-3 * (model$upper - model$lower)
  b <- model$base
  at_lo <- b %in% c("a", "v", "Ter") & par <= model$lower + w
  at_hi <- b %in% c("a", "v", "z", "Ter", "eta", "sz", "st") &
    par >= model$upper - w
  model$names[at_lo | at_hi]
}
