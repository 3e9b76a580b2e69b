# Predictions of a fit (per cell of its conditions or per row of new
# data), its fitted values and residuals per trial, and data simulated
# from it.

# The parameters of trial j (single values stand for every trial).
trial_at <- function(tp, j)
  lapply(tp, function(x) if (length(x) == 1L) x else x[j])

# The checks of predict's probs and newdata, for every fit's method.
check_predict_args <- function(probs, newdata) {
  if (!is.numeric(probs) || !length(probs) || anyNA(probs) ||
      any(probs <= 0 | probs >= 1))
    stop("'probs' must be probabilities in (0, 1).", call. = FALSE)
  if (!is.null(newdata) && !is.data.frame(newdata))
    stop("'newdata' must be a data frame.", call. = FALSE)
}

# Predicted P(response) and the quantiles probs of each response's times
# ("quantiles"), P(response) alone ("probabilities"), or the parameters
# ("parameters"): per cell of the conditions, or with newdata per row of
# newdata (its columns beside them) at the parameters that its conditions
# and covariates give. A fit on continuous covariates has no cells:
# without newdata it predicts at each trial of its data. The predictions
# are the diffusion model's, without a contaminant share.
predict.ddm_fit <- function(object, newdata = NULL,
                            type = c("quantiles", "probabilities",
                                     "parameters"),
                            probs = c(0.1, 0.3, 0.5, 0.7, 0.9), ...) {
  no_dots("predict", ...)
  type <- match.arg(type)
  check_predict_args(probs, newdata)
  if (is.null(newdata) && length(object$covariates)) newdata <- object$data
  if (is.null(newdata)) {
    tp <- trial_at(object$trial, match(levels(object$cells), object$cells))
    frame <- data.frame(cell = levels(object$cells))
  } else {
    tp <- fit_parameters(object, newdata)
    frame <- newdata
  }
  m <- nrow(frame)
  tp <- lapply(tp[ddm_par_names], rep_len, m)
  if (type == "parameters") {
    out <- cbind(frame[setdiff(names(frame), ddm_par_names)],
                 as.data.frame(tp))
    rownames(out) <- NULL
    return(out)
  }
  # newdata's columns beside the predictions, less those of the same
  # names (as the fit's own data has its responses).
  out_names <- c("response", "p", if (type == "quantiles") paste0("q", probs))
  frame <- frame[setdiff(names(frame), out_names)]
  k <- length(probs)
  each <- lapply(tp, rep, k)
  rows <- lapply(c("upper", "lower"), function(r) {
    P <- pddm(Inf, r, tp$a, tp$v, tp$z, tp$Ter, tp$eta, tp$sz, tp$st,
              object$s)
    out <- data.frame(response = rep(r, m), p = P)
    if (type == "quantiles") {
      # All rows at once: the quantiles of every row, probability by
      # probability, in one call per response.
      q <- qddm(rep(probs, each = m) * rep(P, k), r, each$a, each$v, each$z,
                each$Ter, each$eta, each$sz, each$st, object$s)
      out <- cbind(out, as.data.frame(matrix(q, m, k, dimnames = list(NULL, paste0("q", probs))),
                                      optional = TRUE))
    }
    cbind(frame, out)
  })
  out <- rbind(rows[[1]], rows[[2]])[order(rep(seq_len(m), 2L)), , drop = FALSE]
  rownames(out) <- NULL
  out
}

# The parameters of a fit at the rows of newdata (a list as fit$trial).
fit_parameters <- function(object, newdata) {
  cols <- depends_columns(object$depends)
  miss <- setdiff(cols, names(newdata))
  if (length(miss))
    stop(sprintf("'newdata' has no column%s %s.", if (length(miss) > 1L) "s" else "",
                 paste0("'", miss, "'", collapse = ", ")), call. = FALSE)
  for (cc in cols)
    if (anyNA(newdata[[cc]]))
      stop(sprintf("'newdata' has NA in column '%s'.", cc), call. = FALSE)
  lay <- layout_newdata(object$layout, object$depends, newdata)
  tp <- ddm_trial_natural(object$coefficients, lay)
  if (!ddm_feasible(tp))
    stop("the fit's parameters break a constraint of the model (0 < z -/+ sz/2 < a, Ter >= st/2, widths >= 0) at some rows of 'newdata': their covariates lie beyond those of the data.",
         call. = FALSE)
  tp
}

# The contaminant share of a fit: its estimate where it is free.
fit_share <- function(object) {
  if (length(object$contaminant) == 2L) object$coefficients[["contaminant"]]
  else object$contaminant
}

# The range of a fit's observed times, over which its contaminants are
# uniform.
fit_range <- function(object) range(object$rt[!object$censored])

# Per trial of times t and responses x (1 upper, 0 lower, NA) at
# per-trial parameters tp and diffusion coefficient s, with a share w of
# contaminants uniform on range_t at either response with probability
# 1/2 (the fit's likelihood): the probability p of the response, the
# mean time given it (mean, the integral of t times the density over the
# density's support, ddm_log_tail, over p) and the quantile residual
# (resid: qnorm of the conditional distribution function of the time
# given the response, from its survival where that is below 1/2, so that
# far into the upper tail it comes from the tail itself). NA where x is
# NA; resid NA where t is (or censored marks the trial).
trial_values <- function(tp, t, x, s, w, range_t, censored = FALSE) {
  n <- length(x)
  tp <- lapply(tp[ddm_par_names], rep_len, n)
  r <- x + 1 # 2 upper, 1 lower
  # One computation per distinct parameter set and response.
  key <- do.call(paste, c(tp, list(x, sep = "\r")))
  u <- which(!duplicated(key) & !is.na(x))
  at <- match(key, key[u])
  q <- trial_at(tp, u)
  P <- pddm(Inf, r[u], q$a, q$v, q$z, q$Ter, q$eta, q$sz, q$st, s)
  M1 <- exp(ddm_log_tail(q$Ter - q$st / 2, x[u], q, s, moment = 1))
  pm <- (1 - w) * P + w / 2
  mean_t <- ((1 - w) * M1 + w / 2 * mean(range_t)) / pm
  p <- pm[at]
  out <- data.frame(p = p, mean = mean_t[at])
  seen <- which(!is.na(x) & !is.na(t) & !rep_len(censored, n))
  resid <- rep(NA_real_, n)
  if (length(seen)) {
    qs <- trial_at(tp, seen)
    ts <- t[seen]
    U <- stats::punif(ts, range_t[1], range_t[2])
    Fl <- ((1 - w) * pddm(ts, r[seen], qs$a, qs$v, qs$z, qs$Ter, qs$eta,
                          qs$sz, qs$st, s) + w / 2 * U) / p[seen]
    hi <- which(Fl > 0.5)
    resid[seen] <- stats::qnorm(pmin(Fl, 1))
    if (length(hi)) {
      qh <- trial_at(qs, hi)
      Su <- ((1 - w) * pddm(ts[hi], r[seen][hi], qh$a, qh$v, qh$z, qh$Ter,
                            qh$eta, qh$sz, qh$st, s, lower.tail = FALSE) +
               w / 2 * (1 - U[hi])) / p[seen][hi]
      resid[seen][hi] <- stats::qnorm(Su, lower.tail = FALSE)
    }
  }
  out$resid <- resid
  out
}

# The fit's values at its own trials (trial_values).
fit_trial_values <- function(object)
  trial_values(object$trial, object$rt, object$x, object$s, fit_share(object),
               fit_range(object), object$censored)

# Per trial: the model's probability of the observed response and the
# mean time given that response, a data frame of columns p and mean, a
# row per trial of the data.
fitted.ddm_fit <- function(object, ...) {
  no_dots("fitted", ...)
  fit_trial_values(object)[c("p", "mean")]
}

# Per trial: the quantile residual, qnorm of the conditional distribution
# function of its time given its response ("quantile"), or its time less
# the mean time given its response ("response"); NA for a censored trial.
residuals.ddm_fit <- function(object, type = c("quantile", "response"), ...) {
  no_dots("residuals", ...)
  type <- match.arg(type)
  v <- fit_trial_values(object)
  if (type == "quantile") v$resid
  else ifelse(object$censored, NA_real_, object$rt - v$mean)
}

# New data from the fitted model, trial by trial with each trial's
# parameters, by the exact sampler, with the fit's contaminants (a time
# uniform over the range of the observed times, either response with
# probability 1/2): the fit's data with the times and responses replaced,
# the responses in the data's own coding, and the column sim; attribute
# seed as stats::simulate's methods give it.
simulate.ddm_fit <- function(object, nsim = 1, seed = NULL, ...) {
  no_dots("simulate", ...)
  if (!is.numeric(nsim) || length(nsim) != 1L || is.na(nsim) || nsim < 1 ||
      nsim != floor(nsim))
    stop("'nsim' must be a whole number, at least 1.", call. = FALSE)
  rs <- simulation_seed(seed)
  if (!is.null(rs$old))
    on.exit(assign(".Random.seed", rs$old, envir = globalenv()))
  tp <- object$trial
  n <- object$nobs
  cols <- object$columns
  resp <- object$data[[cols[["response"]]]]
  w <- fit_share(object)
  out <- lapply(seq_len(nsim), function(k) {
    d <- rddm(n, tp$a, tp$v, tp$z, tp$Ter, tp$eta, tp$sz, tp$st, object$s)
    d <- bayes_contaminate(d$rt, d$response == "upper", w, fit_range(object))
    nd <- object$data
    nd[[cols[["rt"]]]] <- d$rt
    nd[[cols[["response"]]]] <- response_labels(d$x, resp, object$upper)
    nd$sim <- k
    nd
  })
  out <- do.call(rbind, out)
  rownames(out) <- NULL
  attr(out, "seed") <- rs$rng
  out
}

# The generator for a simulation with seed, as stats::simulate's methods
# set it: with seed NULL the state as it is (drawn first where there is
# none), which is the attribute seed of the result (rng); otherwise the
# generator seeded with it, rng the seed with the attribute kind, and old
# the state before, which the caller restores on exit.
simulation_seed <- function(seed) {
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE))
    stats::runif(1)
  if (is.null(seed))
    return(list(rng = get(".Random.seed", envir = globalenv()), old = NULL))
  old <- get(".Random.seed", envir = globalenv())
  set.seed(seed)
  list(rng = structure(seed, kind = as.list(RNGkind())), old = old)
}
