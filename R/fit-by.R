# Fits of many participants (fit_ddm(by = )): a fit per group, in
# parallel on the user's future plan, their table and methods.

# Whether error e is a time limit of setTimeLimit(), in English or in the
# session's language: a limit stops the whole call, not one group's fit.
is_time_limit <- function(e) {
  limits <- c("reached elapsed time limit", "reached CPU time limit")
  msg <- conditionMessage(e)
  any(startsWith(msg, c(limits, gettext(limits, domain = "R"))))
}

# The fits of the groups of data by column by, args those of fit_ddm_one.
# A group whose fit fails (one response only, too few trials, ...) does
# not stop the others: its entry in fits is the error, its row of
# estimates NA, and a warning names it. Interrupts are no errors and pass
# through, as do time limits.
fit_ddm_by <- function(data, by, args, cl) {
  # A participant without trials in some condition simply lacks it. A
  # level of a factor 'by' without rows is a participant without trials,
  # not fitted as any other that cannot be.
  groups <- lapply(split(data, data[[by]]), droplevels)
  empty <- vapply(groups, nrow, 0L) == 0L
  # The fits run in parallel already: unless the option says otherwise,
  # each runs on one thread.
  fits <- future.apply::future_lapply(groups[!empty], function(d) {
    if (is.null(getOption("velkor.threads"))) {
      op <- options(velkor.threads = 1L)
      on.exit(options(op))
    }
    tryCatch(do.call(fit_ddm_one, c(list(d), args)), error = function(e) {
      if (is_time_limit(e)) stop(e)
      e
    })
  }, future.seed = NULL)
  none <- simpleError(sprintf("it has no trials (a level of the factor '%s' without rows).",
                              by))
  fits <- c(fits, stats::setNames(rep(list(none), sum(empty)),
                                  names(groups)[empty]))[names(groups)]
  ok <- vapply(fits, inherits, TRUE, "ddm_fit")
  for (g in names(fits)[!ok])
    warning(sprintf("%s '%s' is not fitted (estimates NA): %s", by, g,
                    conditionMessage(fits[[g]])), call. = FALSE)
  # One row per group; groups whose conditions have other levels have
  # other coefficients, NA where a group lacks one.
  coefs <- unique(unlist(lapply(fits[ok], function(f) names(coef(f)))))
  est <- do.call(rbind, lapply(names(fits), function(g) {
    f <- fits[[g]]
    row <- if (inherits(f, "ddm_fit"))
      list(cf = coef(f)[coefs], ll = f$loglik, conv = f$converged,
           n = f$nobs)
    else list(cf = rep(NA_real_, length(coefs)), ll = NA_real_,
              conv = FALSE, n = nrow(groups[[g]]))
    data.frame(group = g,
               as.list(stats::setNames(row$cf, coefs)), logLik = row$ll,
               converged = row$conv, nobs = row$n, check.names = FALSE)
  }))
  names(est)[1] <- by
  rownames(est) <- NULL
  structure(list(fits = fits, estimates = est, by = by, call = cl),
            class = "ddm_fits")
}

print.ddm_fits <- function(x, ...) {
  cat("Diffusion model fits by '", x$by, "': ", length(x$fits), " groups\n\n",
      sep = "")
  print(x$estimates, ...)
  failed <- !vapply(x$fits, inherits, TRUE, "ddm_fit")
  if (any(failed))
    cat("\nWARNING: not fitted for ", sum(failed), " groups (",
        paste(utils::head(names(x$fits)[failed], 10), collapse = ", "),
        if (sum(failed) > 10) ", ...", "): estimates NA\n", sep = "")
  unconv <- !x$estimates$converged & !failed
  if (any(unconv))
    cat("\nWARNING: not converged for", sum(unconv), "groups\n")
  invisible(x)
}

coef.ddm_fits <- function(object, ...) object$estimates

# The fits of the participants that were fitted, warning of those that
# were not (what a method over all of them leaves out).
fitted_groups <- function(object, what) {
  ok <- vapply(object$fits, inherits, TRUE, "ddm_fit")
  if (!any(ok))
    stop(sprintf("no group of '%s' was fitted: no %s.", object$by, what),
         call. = FALSE)
  if (!all(ok))
    warning(sprintf("%s of the groups not fitted (%s) left out.", what,
                    paste(utils::head(names(object$fits)[!ok], 10),
                          collapse = ", ")), call. = FALSE)
  object$fits[ok]
}

# The fits of all participants as one model: the sum of their
# log-likelihoods, their free parameters and their trials (so that AIC
# and BIC are the joint model's).
logLik.ddm_fits <- function(object, ...) {
  no_dots("logLik", ...)
  f <- fitted_groups(object, "the log-likelihood")
  structure(sum(vapply(f, function(x) as.vector(x$loglik), 0)),
            df = sum(vapply(f, `[[`, 0L, "df")),
            nobs = sum(vapply(f, `[[`, 0L, "nobs")), class = "logLik")
}

nobs.ddm_fits <- function(object, ...) {
  no_dots("nobs", ...)
  sum(vapply(fitted_groups(object, "the count of trials"), `[[`, 0L, "nobs"))
}

# Methods whose values are each participant's: an error that says where
# they are (the defaults would give NULL).
per_participant <- function(what, object)
  stop(sprintf("the fits by '%s' have no %s of their own: take those of a participant's fit, x$fits[[\"%s\"]], or generics::augment() for all of them.",
               object$by, what, names(object$fits)[1L]), call. = FALSE)

fitted.ddm_fits <- function(object, ...) per_participant("fitted values", object)

residuals.ddm_fits <- function(object, ...) per_participant("residuals", object)

predict.ddm_fits <- function(object, ...) per_participant("predictions", object)

simulate.ddm_fits <- function(object, nsim = 1, seed = NULL, ...)
  per_participant("simulations", object)
